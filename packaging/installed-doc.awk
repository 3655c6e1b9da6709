# Rewrites a guide (or the reference) for the installed documentation folder,
# /usr/share/doc/orvanta-pallock/, where every guide is NAME.md.gz and the
# README's sections are reference.md.gz. Variables: guides, the installed guide
# names separated by "|".
BEGIN { count = split(guides, names, "|") }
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
