# Time and peak memory against the answer size for the scaling run. Called by
# run.sh with datadir (scaling.dat) and outfile set.
set terminal pngcairo size 1500,560 enhanced font "DejaVu Sans,11"
set output outfile
set multiplot layout 1,2
set logscale xy
set format x "%g"
set grid xtics ytics mxtics mytics
set xlabel "answer size, MB (log scale)"
set key top left
set datafile missing "NaN"

set title "Time of one kvar\\_players call against the answer size"
set ylabel "ms, log scale"
set format y "%g"
plot datadir.'/scaling.dat' using 1:2 with linespoints lw 2 pt 7 lc rgb '#1f77b4' title 'kvar-mcp', \
     '' using 1:3 with linespoints lw 2 pt 5 lc rgb '#9e9e9e' title 'floor server', \
     '' using 1:4 with linespoints lw 2 pt 9 lc rgb '#d62728' title 'peer', \
     '' using 1:5 with linespoints lw 1 pt 1 dt 2 lc rgb '#555555' title 'HTTP floor (GET alone)'

set title "Peak RSS (VmHWM) against the answer size"
set ylabel "MB, log scale"
plot datadir.'/scaling.dat' using 1:6 with linespoints lw 2 pt 7 lc rgb '#1f77b4' title 'kvar-mcp', \
     '' using 1:7 with linespoints lw 2 pt 5 lc rgb '#9e9e9e' title 'floor server', \
     '' using 1:8 with linespoints lw 2 pt 9 lc rgb '#d62728' title 'peer', \
     '' using 1:9 with lines lw 2 dt 2 lc rgb '#2ca02c' title 'limit: 4 × answer + start-up footprint'
unset multiplot
