# Writes the man page from its template (the second file) and the README (the
# first), so that the two agree: the template's lines @OPTIONS@, @EXIT_STATUS@,
# @KEYS@ and @WINDOW_KEYS@ become the README's help text, exit-status table and
# key tables; @PROJECT_VERSION@ becomes the variable version. Fails when a part
# is missing from the README.

# Markdown of one table cell or help line to roff: code spans and bold in bold,
# links as their text, backslashes and the minus signs of code escaped.
function roff(text,    out, code, link) {
  gsub(/\\\|/, "|", text)
  gsub(/\\/, "\\e", text)
  gsub(/\*\*/, "`", text)
  while (match(text, /\[[^]]*\]\([^)]*\)/)) {
    link = substr(text, RSTART + 1, RLENGTH - 2)
    sub(/\]\(.*$/, "", link)
    text = substr(text, 1, RSTART - 1) link substr(text, RSTART + RLENGTH)
  }
  # Guides by their installed names.
  while (match(text, /docs\/[a-z-]+\.md/)) {
    link = substr(text, RSTART + 5, RLENGTH - 8)
    text = substr(text, 1, RSTART - 1) "/usr/share/doc/orvanta-pallock/" link ".md.gz" \
           substr(text, RSTART + RLENGTH)
  }
  gsub(/docs\/config\.schema\.json/, "/usr/share/orvanta-pallock/config.schema.json", text)
  out = ""
  while (match(text, /`[^`]*`/)) {
    code = substr(text, RSTART + 1, RLENGTH - 2)
    gsub(/-/, "\\-", code)
    out = out substr(text, 1, RSTART - 1) "\\fB" code "\\fR"
    text = substr(text, RSTART + RLENGTH)
  }
  out = out text
  if (out ~ /^[.']/) out = "\\&" out
  return out
}

function cells(line, parts,    count, i) {
  gsub(/\\\|/, "\002", line)
  sub(/^\| */, "", line)
  sub(/ *\|$/, "", line)
  count = split(line, parts, / *\| */)
  for (i = 1; i <= count; i++) gsub(/\002/, "\\|", parts[i])
  return count
}

# A row of a key table (key, JSON type, default, effect) as a tagged paragraph.
function key_entry(cell,    default_text) {
  default_text = cell[3] == "**required**" ? "required" : "default " roff(cell[3])
  return ".TP\n" roff(cell[1]) " (" roff(cell[2]) "; " default_text ")\n" roff(cell[4]) "\n"
}

# --- the README -------------------------------------------------------------
FNR == NR {
  if ($0 ~ /^## /) { section = $0; subsection = "" }
  if ($0 ~ /^### /) subsection = $0
  if (section == "## Command line" && $0 == "```") { in_help = !in_help; next }
  if (in_help) {
    if ($0 ~ /^  -/) {
      # "  -l,--log-level LEVEL  text": the option, then its text.
      option = $0
      sub(/^ +/, "", option)
      text = option
      sub(/  .*$/, "", option)
      sub(/^[^ ]+( [A-Z]+)?  +/, "", text)
      gsub(/-/, "\\-", option)
      options = options ".TP\n.B " option "\n" roff(text) "\n"
    } else if ($0 ~ /^   +[^ ]/ && options != "") {
      text = $0
      sub(/^ +/, "", text)
      options = options roff(text) "\n"
    }
    next
  }
  if ($0 !~ /^\| / || $0 ~ /^\| *-/ || $0 ~ /^\|-/) next
  n = cells($0, cell)
  if (section == "## Exit statuses" && n == 2 && cell[1] != "status") {
    exits = exits ".TP\n.B " cell[1] "\n" roff(cell[2]) "\n"
  }
  if (subsection == "### Keys" && n == 4 && cell[1] != "key") keys = keys key_entry(cell)
  if (subsection == "### Window descriptors" && n == 4 && cell[1] != "key") {
    window_keys = window_keys key_entry(cell)
  }
  next
}

# --- the template -----------------------------------------------------------
function part(name, text) {
  if (text == "") {
    print "manpage.awk: no " name " in the README" > "/dev/stderr"
    failed = 1
    exit 1
  }
  printf "%s", text
}
$0 == "@OPTIONS@" { part("help text", options); next }
$0 == "@EXIT_STATUS@" { part("exit statuses", exits); next }
$0 == "@KEYS@" { part("key table", keys); next }
$0 == "@WINDOW_KEYS@" { part("window descriptor table", window_keys); next }
{ gsub(/@PROJECT_VERSION@/, version); print }
END { if (failed) exit 1 }
