# Writes one frame whose texts hold quotes with write.table's default
# qmethod = "escape" (each inner quote written `\"`) under the separators R
# users pass: ",", ", ", tab and the default space. R's read.table reads the
# space-separated file back to the frame (under other separators it takes
# only doubled quotes, so its reading is no reference there). The one
# argument names the output folder; prints the names of the files written.
args <- commandArgs(trailingOnly = TRUE)
x <- data.frame(source = c("say \"hi\"", "ann", "\"quoted\"", "bob, jr"),
                target = c("ann", "x \"y\", z", "bob", "cy \"c\""),
                w = c(1.5, 2, 3.25, 4), stringsAsFactors = FALSE)
put <- function(name, sep) {
  write.table(x, file.path(args[1], name), sep = sep, row.names = FALSE, fileEncoding = "UTF-8")
  cat(name, "\n")
}
put("r-escape.csv", ",")
put("r-escape-blank.csv", ", ")
put("r-escape.tsv", "\t")
put("r-escape.txt", " ")
back <- read.table(file.path(args[1], "r-escape.txt"), header = TRUE, stringsAsFactors = FALSE)
if (!isTRUE(all.equal(back, x))) stop("read.table does not read r-escape.txt back to the frame")
