# The listing ratios plugin / library as bars, with the 1.02 limit; with
# before=1 a second column (the same run's figures for an earlier module)
# is drawn beside them.
# usage: gnuplot -e "data='listing-ratios.dat'; output='listing-ratios.png'; before=0" listing-ratios.gp
set terminal pngcairo size 900,460 font "DejaVu Sans,10" noenhanced
set output output
set title "Listing a file: plugin time / library time (a file switch and 23 fields)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set yrange [0.95:1.04<*]
set grid ytics
set xtics rotate by -35 left nomirror
set key top right
set bmargin 7
set rmargin 6
set arrow from graph 0, first 1.02 to graph 1, first 1.02 nohead dt 2 lw 2 lc rgb "#cc3311"
set arrow from graph 0, first 1.00 to graph 1, first 1.00 nohead lw 1 lc rgb "#333333"
if (before) {
  plot data using 3:xtic(1) title "before the change" lc rgb "#bbbbbb", \
       data using 2 title "now" lc rgb "#4477aa", \
       NaN with lines dt 2 lw 2 lc rgb "#cc3311" title "limit 1.02"
} else {
  plot data using 2:xtic(1) title "plugin / library" lc rgb "#4477aa", \
       NaN with lines dt 2 lw 2 lc rgb "#cc3311" title "limit 1.02"
}
