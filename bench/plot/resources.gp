# Server CPU per request and peak memory for the floor server, kvar-mcp and
# the peer. Called by run.sh with datadir (cpu.dat, rss.dat) and outfile set.
set terminal pngcairo size 1500,560 enhanced font "DejaVu Sans,11"
set output outfile
set multiplot layout 1,2
set style data histogram
set style histogram errorbars gap 1.5 lw 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set grid ytics
set xtics nomirror

set title "Server CPU per request (one at a time)"
set logscale y
set format y "10^{%L}"
set yrange [0.1:*]
set ylabel "µs of CPU per request, log scale"
set key top left
plot datadir.'/cpu.dat' using 2:3:4:xtic(1) title 'floor server' lc rgb '#9e9e9e', \
     '' using 5:6:7 title 'kvar-mcp' lc rgb '#1f77b4', \
     '' using 8:9:10 title 'peer' lc rgb '#d62728'

set title "Peak RSS (VmHWM) after the sequential scenarios"
unset logscale y
set format y "%g"
set yrange [0:*]
set ylabel "MB"
unset key
set boxwidth 0.6
set xrange [-0.6:2.6]
set arrow 1 from graph 0, first 40 to graph 1, first 40 nohead dt 2 lc rgb '#2ca02c' lw 2
set label 1 "target for kvar-mcp: 40 MB" at graph 0.02, first 40 offset 0,0.7 tc rgb '#2ca02c'
plot datadir.'/rss.dat' using 0:2:($0 == 0 ? 0x9e9e9e : $0 == 1 ? 0x1f77b4 : 0xd62728):xtic(1) \
       with boxes lc rgb variable, \
     '' using 0:2:3:4 with yerrorbars lc rgb 'black' pt -1, \
     '' using 0:2:(sprintf("%.1f MB", $2)) with labels offset 0,1
unset multiplot
