# Fills what a hand-written GUI scene source leaves out and a compiled scene
# takes literally: a node without "scale" would get the schema's 0 and draw
# nothing, so it gets scale 1. Writes the scene to standard output and, when
# it filled any, one line to standard error naming the file (-v name=...).
# Braces inside strings and comments do not count.
BEGIN { depth = 0; in_node = 0; pending = 0; has_scale = 0; filled = 0 }
function word_done() {
  if (word == "") return
  if (depth == 0 && word == "nodes") pending = 1
  else if (in_node && depth == 1 && word == "scale") has_scale = 1
  word = ""
}
{
  line = $0; out = ""; in_string = 0; quote = ""
  for (i = 1; i <= length(line); ++i) {
    c = substr(line, i, 1)
    if (in_string) {
      out = out c
      if (c == "\\") { ++i; out = out substr(line, i, 1) }
      else if (c == quote) in_string = 0
      continue
    }
    if (c == "\"" || c == "'") { word_done(); in_string = 1; quote = c; out = out c; continue }
    if (c == "#") { word_done(); out = out substr(line, i); break }
    if (c ~ /[A-Za-z0-9_]/) { word = word c; out = out c; continue }
    word_done()
    if (c == "{") {
      if (depth == 0 && pending) { in_node = 1; has_scale = 0 }
      pending = 0
      ++depth
    } else if (c == "}") {
      --depth
      if (depth == 0 && in_node) {
        if (!has_scale) { out = out " scale { x: 1 y: 1 z: 1 w: 1 } "; ++filled }
        in_node = 0
      }
    } else if (c != " " && c != "\t" && c != ":") pending = 0
    out = out c
  }
  word_done()
  print out
}
END {
  if (filled > 0)
    printf "build-content: %s: %d node(s) without a scale get scale 1 (a compiled scene's 0 would hide them)\n", name, filled > "/dev/stderr"
}
