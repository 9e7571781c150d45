# Latency per scenario for the floor server, kvar-mcp and the peer, side by
# side. Called by run.sh with datadir (holding latency.dat) and outfile set.
set terminal pngcairo size 1500,620 enhanced font "DejaVu Sans,11"
set output outfile
set title "Latency per scenario: median of the per-round medians (whiskers: smallest and largest round)"
set logscale y
set format y "10^{%L}"
set yrange [1:*]
set ylabel "µs per request (pipelined: total time ÷ requests), log scale"
set style data histogram
set style histogram errorbars gap 1.5 lw 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key top left
set bmargin 4
set grid ytics mytics
set xtics nomirror font ",10"
plot datadir.'/latency.dat' using 2:3:4:xtic(1) title 'floor server (no JSON work)' lc rgb '#9e9e9e', \
     '' using 5:6:7 title 'kvar-mcp' lc rgb '#1f77b4', \
     '' using 8:9:10 title 'peer (official TypeScript SDK)' lc rgb '#d62728'
