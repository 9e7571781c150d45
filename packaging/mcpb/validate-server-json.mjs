// Validates a server.json against a copy of the MCP Registry's JSON Schema.
// Usage: node validate-server-json.mjs SCHEMA.json SERVER.json
// Exit status 0 when it conforms; otherwise the schema's errors on stderr.
import { readFileSync } from 'node:fs';
import Ajv from 'ajv';
import addFormats from 'ajv-formats';

const [schemaPath, documentPath] = process.argv.slice(2);
if (!schemaPath || !documentPath) {
  console.error('usage: node validate-server-json.mjs SCHEMA.json SERVER.json');
  process.exit(2);
}
// The schema carries annotations of its own ("example"), which strict mode
// would refuse as unknown keywords.
const ajv = new Ajv({ strict: false, allErrors: true });
addFormats(ajv);
const validate = ajv.compile(JSON.parse(readFileSync(schemaPath, 'utf8')));
if (!validate(JSON.parse(readFileSync(documentPath, 'utf8')))) {
  for (const e of validate.errors) console.error(`${documentPath}: ${e.instancePath || '/'} ${e.message}`);
  process.exit(1);
}
console.log(`${documentPath}: conforms to ${schemaPath}`);
