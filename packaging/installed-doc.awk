# Rewrites a guide (or the reference) for the installed documentation folder,
# /usr/share/doc/orvanta-pallock/, where every guide is NAME.md.gz and the
# README's sections are reference.md.gz. Variables: guides, the installed guide
# names separated by "|".
# Sections between "<!-- developers -->" and "<!-- /developers -->" (how it is
# built and tested, with paths of the source tree) are left out.
BEGIN { count = split(guides, names, "|") }
/^<!-- developers -->$/ { skipping = 1; next }
/^<!-- \/developers -->$/ { skipping = 0; next }
skipping { next }
{
  for (i = 1; i <= count; i++) {
    gsub("\\]\\(docs/" names[i] "\\.md", "](" names[i] ".md")
    gsub("\\]\\(" names[i] "\\.md", "](" names[i] ".md.gz")
    gsub("docs/" names[i] "\\.md", names[i] ".md.gz")
  }
  gsub(/\]\((\.\.\/)?README\.md#/, "](reference.md.gz#")
  gsub(/\]\((\.\.\/)?README\.md\)/, "](reference.md.gz)")
  gsub(/docs\/config\.schema\.json/, "/usr/share/orvanta-pallock/config.schema.json")
  print
}
