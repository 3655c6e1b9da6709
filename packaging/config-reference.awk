# Prints the "Configuration reference" section of the README (from its heading
# to the next second-level heading) as a document of its own; fails when the
# README has no such section.
/^## / {
  if (inside) exit
  if ($0 == "## Configuration reference") {
    inside = 1
    found = 1
    print "# Orvanta Pallock: configuration reference"
    next
  }
}
inside { print }
END { if (!found) exit 1 }
