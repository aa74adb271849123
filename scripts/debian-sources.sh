#!/usr/bin/env bash
# The Debian package archives this machine installs from, as apt knows them, so that no
# script names an archive's host or a release. Sourced by the Windows stage (for the deb-src
# entries of SQLite's source package) and by CI (for the sources of its fresh root). Run as
# a command,
#   bash scripts/debian-sources.sh [OS-RELEASE]
# it prints the archives it found, one "URI SUITE" a line (the URI without its login).
#
# Whose an archive is cannot be told from its line in the sources: a vendor's archive often
# has the release's code name as its suite and a component called main, just as Debian's
# have. What tells them apart is the archive's own release information (the Release file
# apt downloaded and checked against the entry's key): its origin and the code name of the
# release it serves. The entries themselves are then taken as the machine has them: the
# same URI (a mirror list, https, a proxy's path, a file: mirror, a login in the URI), the
# same options and, for deb822 stanzas, the same fields.

# debian_release [OS-RELEASE]: the release's code name (VERSION_CODENAME), e.g. bookworm.
debian_release() {
  local file=${1:-/etc/os-release} name
  name=$(sed -n 's/^VERSION_CODENAME=["'\'']\{0,1\}\([^"'\'']*\).*/\1/p' "$file" 2>/dev/null | head -n 1)
  [ -n "$name" ] || return 1
  printf '%s\n' "$name"
}

# debian_targets RELEASE: one line "ENTRY<TAB>URI<TAB>SITE<TAB>CODENAME" for each archive of
# the machine's apt sources whose release information, as apt has read it, has the origin
# Debian and the code name RELEASE, RELEASE-updates or RELEASE-security; in the order of the
# sources, each once. ENTRY is where apt read the entry ("FILE:LINE" for a one-line entry,
# "FILE:N" for the Nth stanza of a deb822 file), URI the archive's URI as apt uses it (a
# login kept), SITE the same without its login. CODENAME is the code name also where the
# entry names the suite by an alias (stable, oldstable): Debian's archives serve every
# release under its code name too, and a code name does not move on as an alias does.
# A disc (cdrom:) never counts: it is read from the drive, not fetched. Only entries apt
# reads count, and only archives apt has read. Nothing is downloaded; apt's configuration
# (APT_CONFIG) says where the sources and lists are.
debian_targets() {
  local release=$1 targets
  targets=$(apt-get indextargets \
    --format $'$(CODENAME)\t$(ORIGIN)\t$(SOURCESENTRY)\t$(REPO_URI)\t$(SITE)') || return 1
  awk -F '\t' -v release="$release" '
    $2 == "Debian" && ($1 == release || $1 == release "-updates" || $1 == release "-security") &&
      $4 !~ /^cdrom:/ && !seen[$3 FS $4 FS $1]++ { print $3 FS $4 FS $5 FS $1 }
  ' <<<"$targets"
}

# debian_archives RELEASE: one line "SITE CODENAME" for each of Debian's archives.
debian_archives() {
  local targets
  targets=$(debian_targets "$1") || return 1
  _debian_sites <<<"$targets"
}

_debian_sites() { awk -F '\t' 'NF && !seen[$3 " " $4]++ { print $3 " " $4 }'; }

# debian_machine_targets RELEASE: debian_targets, after updating apt's lists when apt has
# read no Debian archive for RELEASE yet (lists never fetched, or cleaned away as container
# images do). With none even then, says why on stderr and fails.
debian_machine_targets() {
  local release=$1 found rc=0 sudo=()
  found=$(debian_targets "$release") || {
    echo "debian-sources: apt cannot read this machine's sources (its error is above); mend them and run again" >&2
    return 1
  }
  if [ -z "$found" ]; then
    echo "debian-sources: apt has read no Debian archive for $release yet; updating its lists" >&2
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # One archive whose signature cannot be checked makes the whole update end in failure;
    # what the others answered is read all the same.
    "${sudo[@]}" apt-get -q update >&2 || rc=$?
    found=$(debian_targets "$release") || return 1
  fi
  if [ -z "$found" ]; then
    local why="none of the archives apt reads is Debian's for $release (origin Debian, code"
    why+=" name $release, $release-updates or $release-security, as 'apt-get indextargets' shows them)"
    if [ "$rc" -ne 0 ]; then
      echo "debian-sources: 'apt-get update' failed (exit code $rc, its errors are above) and" \
        "$why; mend what the update says (run as root or with sudo, let another apt finish," \
        "check that the archive answers) and run again" >&2
    else
      echo "debian-sources: $why; add Debian's archive to apt's sources and run again" >&2
    fi
    return 1
  fi
  printf '%s\n' "$found"
}

# debian_sources_write DIR TYPE RELEASE [AS-RELEASE]: writes the machine's entries of
# Debian's archives for RELEASE into DIR/debian.list (one-line entries) and
# DIR/debian.sources (deb822 stanzas), as TYPE (deb or deb-src) and for AS-RELEASE
# (default RELEASE: the archives serve the other releases under the same URIs). Each entry
# keeps its URI with any login and its options; only its type and suites are rewritten:
# each suite as its code name, and only those of RELEASE (not backports, say).
debian_sources_write() {
  local dir=$1 type=$2 release=$3 as=${4:-$3} targets
  targets=$(debian_machine_targets "$release") || return 1
  # An archive named by two entries is written once, from the first.
  targets=$(awk -F '\t' '!seen[$2 FS $4]++' <<<"$targets")
  mkdir -p "$dir" && : >"$dir/debian.list" && : >"$dir/debian.sources" || return 1
  local entry file pairs
  while IFS= read -r entry; do
    file=${entry%:*}
    pairs=$(awk -F '\t' -v e="$entry" -v r="$release" -v as="$as" '
      $1 == e { s = $4; if (s == r) s = as; else if (index(s, r "-") == 1) s = as substr(s, length(r) + 1)
                print $2 "\t" s }' <<<"$targets")
    case $file in
      *.sources) PAIRS=$pairs awk -v n="${entry##*:}" -v type="$type" '
          # The Nth stanza, as apt counts them: comment lines are no part of any.
          /^#/ { next }
          /^[ \t]*$/ { if (open) { open = 0; if (count == n) exit } next }
          { if (!open) { open = 1; count++ } }
          count == n && /^[^ \t]/ { name = tolower($0); sub(/:.*/, "", name)
            keep = name != "types" && name != "uris" && name != "suites" && name != "enabled" }
          count == n && keep { fields = fields $0 "\n" }
          END {
            m = split(ENVIRON["PAIRS"], lines, "\n")
            for (i = 1; i <= m; i++) { split(lines[i], p, "\t")
              if (!(p[1] in suites)) order[++k] = p[1]
              suites[p[1]] = suites[p[1]] " " p[2] }
            for (i = 1; i <= k; i++)
              printf "Types: %s\nURIs: %s\nSuites:%s\n%s\n", type, order[i], suites[order[i]], fields
          }' "$file" >>"$dir/debian.sources" ;;
      *) PAIRS=$pairs awk -v n="${entry##*:}" -v type="$type" '
          NR == n { sub(/#.*/, "")
            options = ""
            if (match($0, /\[[^]]*\]/)) { options = substr($0, RSTART, RLENGTH) " "; $0 = substr($0, RSTART + RLENGTH) }
            else sub(/^[ \t]*[^ \t]+/, "")
            # What is left: URI SUITE COMPONENT...
            components = ""
            for (i = 3; i <= NF; i++) components = components " " $i
            m = split(ENVIRON["PAIRS"], lines, "\n")
            for (i = 1; i <= m; i++) { split(lines[i], p, "\t")
              print type " " options p[1] " " p[2] components }
            exit
          }' "$file" >>"$dir/debian.list" ;;
    esac
  done < <(cut -f 1 <<<"$targets" | awk '!seen[$0]++')
}

# debian_sources_needs DIR: what the entries written by debian_sources_write need beside
# them to work on another system, one "KIND VALUE" a line: "mirror-list PATH" for a
# mirror+file: list, "keyring PATH" for a keyring file an entry names, "folder PATH" for a
# file: archive (in an entry or a mirror list), "host HOST[:PORT]" for each host they reach
# (for its login).
debian_sources_needs() {
  local dir=$1
  {
    awk '{ sub(/#.*/, "") }
      match($0, /\[[^]]*\]/) { o = substr($0, RSTART + 1, RLENGTH - 2); $0 = substr($0, RSTART + RLENGTH)
        n = split(o, opts, /[ \t]+/)
        for (i = 1; i <= n; i++) if (opts[i] ~ /^signed-by=/) print "signed-by " substr(opts[i], 11)
        print "uri " $1; next }
      NF >= 2 { print "uri " $2 }' "$dir/debian.list"
    awk 'tolower($0) ~ /^uris:/ { sub(/^[^:]*:/, ""); n = split($0, u, /[ \t]+/); for (i = 1; i <= n; i++) if (u[i] != "") print "uri " u[i] }
      tolower($0) ~ /^signed-by:[ \t]*[^ \t]/ { sub(/^[^:]*:/, ""); print "signed-by " $0 }' "$dir/debian.sources"
  } | while read -r kind value; do
    if [ "$kind" = signed-by ]; then
      # Key files by path, comma- or space-separated; fingerprints name keys apt already has.
      tr ', ' '\n\n' <<<"$value" | sed -n 's|^/|keyring /|p'
      continue
    fi
    case $value in
      mirror+file:*)
        local list=${value#mirror+file:}
        list=/${list#"${list%%[!/]*}"}
        list=${list%/}
        echo "mirror-list $list"
        # Each line of a mirror list names one mirror (URI first, then its tags).
        if [ -r "$list" ]; then
          sed 's/#.*//' "$list" | awk 'NF { print $1 }' | while read -r mirror; do
            _debian_uri_need "$mirror"
          done
        fi ;;
      *) _debian_uri_need "$value" ;;
    esac
  done | awk '!seen[$0]++'
}

_debian_uri_need() { # URI: "folder PATH" or "host HOST[:PORT]"
  case $1 in
    file:*) local path=${1#file:}
      path=/${path#"${path%%[!/]*}"}
      echo "folder ${path%/}" ;;
    *://*) local rest=${1#*://}
      rest=${rest%%/*}
      echo "host ${rest##*@}" ;;
  esac
}

# debian_logins HOST...: the logins apt keeps for these hosts (auth.conf and auth.conf.d,
# where apt's configuration puts them), one "machine M login L password P" a line. An entry
# whose machine names no port serves every port of its host.
debian_logins() {
  local netrc="" parts="" files=()
  eval "$(apt-config shell netrc Dir::Etc::netrc/f parts Dir::Etc::netrcparts/d)"
  [ -f "$netrc" ] && files+=("$netrc")
  [ -n "$parts" ] && for f in "$parts"*.conf; do [ -f "$f" ] && files+=("$f"); done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v hosts="$*" '
    BEGIN { n = split(hosts, h, " "); for (i = 1; i <= n; i++) { want[h[i]] = 1; bare = h[i]; sub(/:[0-9]+$/, "", bare); want[bare] = 1 } }
    { sub(/#.*/, ""); for (i = 1; i <= NF; i++) words[++w] = $i }
    END {
      for (i = 1; i <= w; i++) {
        if (words[i] == "machine") { flush(); machine = words[++i]; login = password = "" }
        else if (words[i] == "login") login = words[++i]
        else if (words[i] == "password") password = words[++i]
      }
      flush()
    }
    function flush(  host, port) {
      if (machine == "") return
      host = machine; sub(/^[a-z0-9+]+:\/\//, "", host); sub(/\/.*/, "", host)
      if (host in want) print "machine " machine " login " login " password " password
      machine = ""
    }' "${files[@]}"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  release=$(debian_release "$@") || {
    echo "debian-sources: ${1:-/etc/os-release} names no release (VERSION_CODENAME)" >&2
    exit 1
  }
  targets=$(debian_machine_targets "$release")
  _debian_sites <<<"$targets"
fi
