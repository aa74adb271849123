# The Debian package archives this machine installs from, read from its own apt sources, so
# that no script names an archive's host or a release. Sourced by the Windows stage (for
# the deb-src lines of SQLite's source package) and by CI (for the archive and release
# debootstrap makes a root from).

# debian_release [OS-RELEASE]: the release's code name (VERSION_CODENAME), e.g. bookworm.
debian_release() {
  local file=${1:-/etc/os-release} name
  name=$(sed -n 's/^VERSION_CODENAME=["'\'']\{0,1\}\([^"'\'']*\).*/\1/p' "$file" 2>/dev/null | head -n 1)
  [ -n "$name" ] || return 1
  printf '%s\n' "$name"
}

# debian_source_files [APT-DIR]: the apt sources files that exist, in apt's order.
debian_source_files() {
  local dir=${1:-/etc/apt} f
  for f in "$dir/sources.list" "$dir"/sources.list.d/*.list "$dir"/sources.list.d/*.sources; do
    [ -f "$f" ] && printf '%s\n' "$f"
  done
  return 0
}

# debian_archives RELEASE FILE...: one line "URI SUITE" for each enabled entry of the
# files, one-line ("deb [options] URI SUITE COMPONENT...") or deb822 (Types, URIs,
# Suites, Components) alike, that is an archive of Debian's own for RELEASE: its suite is
# RELEASE, RELEASE-updates or RELEASE-security, and it carries the main component. A
# third-party archive (its own suite, or no main) is left out. Duplicates are dropped.
debian_archives() {
  local release=$1
  shift
  [ $# -gt 0 ] || return 0
  awk -v release="$release" '
    function debian(suite, components) {
      return (suite == release || suite == release "-updates" || suite == release "-security") &&
             (" " components " ") ~ / main /
    }
    function emit(uri, suite) {
      sub(/\/+$/, "", uri)
      if (!seen[uri " " suite]++) print uri " " suite
    }
    # A deb822 stanza: every URI with every suite, if the stanza is on and names deb lines.
    function stanza(   t, u, s, nu, ns, i, j, uris, suites) {
      if (field["enabled"] == "no" || (" " field["types"] " ") !~ / deb(-src)? /) return
      nu = split(field["uris"], uris, " ")
      ns = split(field["suites"], suites, " ")
      for (i = 1; i <= nu; i++)
        for (j = 1; j <= ns; j++)
          if (debian(suites[j], field["components"])) emit(uris[i], suites[j])
    }
    FNR == 1 { if (deb822) stanza(); split("", field); key = ""; deb822 = FILENAME ~ /\.sources$/ }
    { sub(/\r$/, "") }
    deb822 && /^[ \t]*#/ { next }
    deb822 && /^[ \t]*$/ { stanza(); split("", field); key = ""; next }
    deb822 && /^[ \t]/ { if (key != "") field[key] = field[key] " " $0; next }
    deb822 {
      key = tolower(substr($0, 1, index($0, ":") - 1))
      field[key] = substr($0, index($0, ":") + 1)
      gsub(/\t/, " ", field[key])
      gsub(/^ +| +$/, "", field[key])
      next
    }
    {
      sub(/#.*/, "")
      gsub(/\[[^]]*\]/, " ")
      if (($1 != "deb" && $1 != "deb-src") || NF < 3) next
      components = ""
      for (i = 4; i <= NF; i++) components = components " " $i
      if (debian($3, components)) emit($2, $3)
    }
    END { if (deb822) stanza() }
  ' "$@"
}
