# Writes the reference table (a CSV file named by the first argument, its
# folder the output folder) the ways R users write tables: write.table with
# its defaults (space-separated, quoted, row names) and with dec=",",
# write.csv and write.csv2 with and without row names, and headerless
# forms. Prints one line per file: its name, then "h" with a header row or
# "n" without.
args <- commandArgs(trailingOnly = TRUE)
x <- read.csv(args[1], encoding = "UTF-8", stringsAsFactors = FALSE)
out <- dirname(args[1])
put <- function(name, header, f) {
  f(file.path(out, name))
  cat(name, if (header) "h" else "n", "\n")
}
put("r-table.txt", TRUE, function(p) write.table(x, p, fileEncoding = "UTF-8"))
put("r-table-dec.txt", TRUE, function(p) write.table(x, p, dec = ",", fileEncoding = "UTF-8"))
put("r-table-norow.txt", TRUE, function(p) write.table(x, p, row.names = FALSE, fileEncoding = "UTF-8"))
put("r-table-bare.txt", FALSE, function(p) write.table(x, p, row.names = FALSE, col.names = FALSE, fileEncoding = "UTF-8"))
put("r-table-semi.txt", FALSE, function(p) write.table(x, p, sep = ";", dec = ",", row.names = FALSE, col.names = FALSE, fileEncoding = "UTF-8"))
put("r-table-tab-dec.tsv", TRUE, function(p) write.table(x, p, sep = "\t", dec = ",", row.names = FALSE, fileEncoding = "UTF-8"))
put("r-table-tab-bare.tsv", FALSE, function(p) write.table(x, p, sep = "\t", dec = ",", row.names = FALSE, col.names = FALSE, fileEncoding = "UTF-8"))
put("r-csv.csv", TRUE, function(p) write.csv(x, p, fileEncoding = "UTF-8"))
put("r-csv-norow.csv", TRUE, function(p) write.csv(x, p, row.names = FALSE, fileEncoding = "UTF-8"))
put("r-csv2.csv", TRUE, function(p) write.csv2(x, p, fileEncoding = "UTF-8"))
put("r-csv2-norow.csv", TRUE, function(p) write.csv2(x, p, row.names = FALSE, fileEncoding = "UTF-8"))
put("r-csv-bare.csv", FALSE, function(p) write.table(x, p, sep = ",", qmethod = "double", row.names = FALSE, col.names = FALSE, fileEncoding = "UTF-8"))
