# Prints the README's sections an administrator needs on an installed machine
# (the second-level headings in the "|"-separated variable sections, in the
# README's order, each to the next second-level heading) as one document; fails
# when one of them is missing. Links and names are made to fit the installed
# folder by installed-doc.awk, which runs on the result.
BEGIN {
  count = split(sections, wanted, "|")
  for (i = 1; i <= count; i++) want["## " wanted[i]] = 1
  print "# Orvanta Pallock: reference"
  print ""
  print "The command line, exit statuses, log lines, lockdown, configuration and"
  print "administrator's tools of the browser, as its README describes them."
  print ""
}
/^## / {
  inside = ($0 in want)
  if (inside) found[$0] = 1
}
inside { print }
END {
  for (heading in want) {
    if (!(heading in found)) {
      print "reference.awk: no section \"" heading "\" in the README" > "/dev/stderr"
      exit 1
    }
  }
}
