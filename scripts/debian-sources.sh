#!/usr/bin/env bash
# The Debian package archives this machine installs from, as apt knows them, so that no
# script names an archive's host or a release. Sourced by the Windows stage (for the deb-src
# entries of SQLite's source package) and by CI (for the sources and apt settings of its
# fresh root). Run as a command,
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
#
# Entries are read as apt reads them: what apt can say (which entry names which archive,
# with which types and components) is asked of apt itself (apt-get indextargets), and what
# must still be read from the files (an entry's options and fields) is read with apt's own
# parser for deb822 stanzas (python3-apt) and by apt's rules for one-line entries. Writing
# the entries and saying what they need takes python3-apt; finding the archives does not.
#
# When apt has read none of the machine's lists yet, they are updated first; a server that
# sends nothing is given DEBIAN_SOURCES_TIMEOUT seconds (default 20) of silence, twice,
# before apt gives up on its archive.

# debian_release [OS-RELEASE]: the release's code name (VERSION_CODENAME), e.g. bookworm.
debian_release() {
  local file=${1:-/etc/os-release} name
  name=$(sed -n 's/^VERSION_CODENAME=["'\'']\{0,1\}\([^"'\'']*\).*/\1/p' "$file" 2>/dev/null | head -n 1)
  [ -n "$name" ] || return 1
  printf '%s\n' "$name"
}

# debian_targets RELEASE: one line "ENTRY<TAB>URI<TAB>SITE<TAB>CODENAME<TAB>SUITE" for each
# archive of the machine's apt sources whose release information, as apt has read it, has
# the origin Debian and the code name RELEASE, RELEASE-updates or RELEASE-security; in the
# order of the sources, each once. ENTRY is where apt read the entry ("FILE:LINE" for a
# one-line entry, "FILE:N" for the Nth stanza of a deb822 file), URI the archive's URI as
# apt uses it (a login kept), SITE the same without its login, SUITE the suite as the entry
# names it. CODENAME is the code name also where the entry names the suite by an alias
# (stable, oldstable): Debian's archives serve every release under its code name too, and a
# code name does not move on as an alias does.
# A disc (cdrom:) never counts: it is read from the drive, not fetched. Only entries apt
# reads count, and only archives apt has read. Nothing is downloaded; apt's configuration
# (APT_CONFIG) says where the sources and lists are.
debian_targets() {
  local release=$1 targets
  targets=$(apt-get indextargets \
    --format $'$(CODENAME)\t$(ORIGIN)\t$(SOURCESENTRY)\t$(REPO_URI)\t$(SITE)\t$(RELEASE)') || return 1
  awk -F '\t' -v release="$release" '
    $2 == "Debian" && ($1 == release || $1 == release "-updates" || $1 == release "-security") &&
      $4 !~ /^cdrom:/ && !seen[$3 FS $4 FS $6]++ { print $3 FS $4 FS $5 FS $1 FS $6 }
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
# images do). With none even then, says why on stderr and fails: the archives apt could not
# read, with apt's own reason, or else that the sources name none of Debian's.
debian_machine_targets() {
  local release=$1 found rc=0 sudo=() timeout=${DEBIAN_SOURCES_TIMEOUT:-20} log unread=""
  found=$(debian_targets "$release") || {
    echo "debian-sources: apt cannot read this machine's sources (its error is above); mend them and run again" >&2
    return 1
  }
  if [ -z "$found" ]; then
    # apt counts an archive it cannot reach as a warning, and by default waits two minutes
    # for a server that sends nothing, twice, and tries again: here the wait is bounded and
    # said beforehand, and an archive that did not answer is named afterwards.
    local fetched longest
    fetched=$(apt-get indextargets --no-release-info --format $'$(SITE) $(RELEASE)' 2>/dev/null |
      awk '$1 !~ /^cdrom:/ && !seen[$0]++' | _debian_hide_logins)
    # apt asks one host for one archive after the other, and an archive that does not
    # answer costs two waits (apt tries a second connection once); through a mirror list,
    # each of its mirrors may be asked in turn.
    longest=$(awk '{
        host = $1; waits = 1
        if (host ~ /^mirror\+(file|copy):/) {
          sub(/^mirror\+[a-z]+:\/*/, "/", host); sub(/\/$/, "", host); n = 0
          while ((getline line <host) > 0) { sub(/#.*/, "", line); if (line ~ /[^ \t]/) n++ }
          close(host)
          if (n > 0) waits = n
        } else { sub(/^[^:]*:\/*/, "", host); sub(/\/.*/, "", host) }
        if ((total[host] += waits) > most) most = total[host]
      } END { print most + 0 }' <<<"$fetched")
    echo "debian-sources: apt has read no Debian archive for $release yet; updating its lists from" \
      "$(paste -sd ',' - <<<"$fetched" | sed 's/,/, /g') (an archive that does not answer is" \
      "given up after $((2 * timeout)) s; at most $((2 * timeout * longest)) s in all)" >&2
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    log=$(mktemp -d) || return 1
    # One archive whose signature cannot be checked makes the whole update end in failure;
    # what the others answered is read all the same.
    { "${sudo[@]}" apt-get -q -o "Acquire::http::Timeout=$timeout" \
        -o "Acquire::https::Timeout=$timeout" -o Acquire::Retries=0 update 2>&1
      echo $? >"$log/rc"; } | _debian_hide_logins | tee "$log/out" >&2
    rc=$(cat "$log/rc" 2>/dev/null || echo 1)
    unread=$(_debian_unread <"$log/out")
    rm -rf "$log"
    found=$(debian_targets "$release") || return 1
  fi
  if [ -z "$found" ]; then
    local why="none of the archives apt reads is Debian's for $release (origin Debian, code"
    why+=" name $release, $release-updates or $release-security, as 'apt-get indextargets' shows them)"
    [ -z "$unread" ] || why="apt could not read $unread, and $why"
    if [ "$rc" -ne 0 ]; then
      echo "debian-sources: 'apt-get update' failed (exit code $rc, its errors are above) and" \
        "$why; mend what the update says (run as root or with sudo, let another apt finish," \
        "check that the archive answers) and run again" >&2
    elif [ -n "$unread" ]; then
      echo "debian-sources: $why; check that these archives answer from this machine (its" \
        "network, a proxy in apt's settings, the server itself) and run again" >&2
    else
      echo "debian-sources: $why; add Debian's archive to apt's sources and run again" >&2
    fi
    return 1
  fi
  printf '%s\n' "$found"
}

# _debian_unread < APT-UPDATE-OUTPUT: the archives an update could not read, as
# "URI SUITE (apt's reason)" joined by "; ", from apt's Err: lines (the reason on the line
# below), its "Failed to fetch" warnings and errors, and what it says of a repository's
# Release file or signature.
_debian_unread() {
  awk '
    function add(name, why) {
      if (!(name in reason)) { order[++n] = name; reason[name] = "" }
      if (reason[name] == "" && why != "") reason[name] = why
    }
    pending != "" && /^  +[^ ]/ { why = $0; sub(/^ +/, "", why); add(pending, why); pending = ""; next }
    { pending = "" }
    /^Err:[0-9]+ / { pending = $2 " " $3; add(pending, ""); next }
    /^(W|E|Warning|Error): Failed to fetch / {
      url = $5; why = $0; sub(/^[A-Za-z]+: Failed to fetch [^ ]+ */, "", why)
      if (match(url, /\/dists\/[^\/]+\//)) {
        suite = substr(url, RSTART + 7, RLENGTH - 8); url = substr(url, 1, RSTART - 1)
        add(url " " suite, why)
      }
      next
    }
    /^(W|E|Warning|Error): GPG error: / {
      why = $0; sub(/^[A-Za-z]+: GPG error: [^ ]+ [^ ]+ [^ ]+: /, "", why); add($4 " " $5, why)
    }
    /^(W|E|Warning|Error): The repository \047/ {
      name = $0; sub(/^[A-Za-z]+: The repository \047/, "", name); why = name
      sub(/\047.*/, "", name); sub(/ [^ ]+$/, "", name); sub(/^[^\047]*\047 */, "", why)
      add(name, why)
    }
    END {
      for (i = 1; i <= n; i++)
        printf "%s%s%s", (i > 1 ? "; " : ""), order[i], (reason[order[i]] == "" ? "" : " (" reason[order[i]] ")")
    }'
}

# _debian_hide_logins: its input with any login taken out of the URIs in it.
_debian_hide_logins() { sed -E 's#(://)[^/@[:space:]]*@#\1#g'; }

# debian_sources_write DIR TYPE RELEASE [AS-RELEASE]: writes the machine's entries of
# Debian's archives for RELEASE into DIR/debian.list (one-line entries) and
# DIR/debian.sources (deb822 stanzas), as TYPE (deb or deb-src) and for AS-RELEASE
# (default RELEASE: the archives serve the other releases under the same URIs). Each entry
# keeps its URI with any login and its options; only its type, suites and components are
# rewritten: each suite as its code name, and only those of RELEASE (not backports, say).
# An archive named by several entries is written as apt merges them: from the entries of
# TYPE where the machine has some (their architectures and other options kept, each
# entry's own), else from all of them, with the components of every entry and the options
# apt keeps for the whole archive (Signed-By, say) from whichever entry sets them.
debian_sources_write() {
  local dir=$1 type=$2 release=$3 as=${4:-$3} targets entries
  targets=$(debian_machine_targets "$release") || return 1
  # Every entry naming one of these archives, of either type, with the components apt
  # takes from it; also where apt has not downloaded that entry's indexes yet.
  entries=$(apt-get indextargets --no-release-info \
    --format $'$(SOURCESENTRY)\t$(REPO_URI)\t$(RELEASE)\t$(TARGET_OF)\t$(COMPONENT)') || return 1
  mkdir -p "$dir" || return 1
  awk -F '\t' 'NR == FNR { codename[$2 FS $5] = $4; next }
    ($2 FS $3) in codename && !seen[$0]++ { print $1 FS $2 FS codename[$2 FS $3] FS $4 FS $5 }
  ' <(printf '%s\n' "$targets") <(printf '%s\n' "$entries") |
    _debian_python write "$dir" "$type" "$release" "$as"
}

# debian_sources_needs DIR: what the entries written by debian_sources_write need beside
# them to work on another system, one "KIND VALUE" a line: "mirror-list PATH" for a
# mirror+file: list, "keyring PATH" for a keyring file an entry names, "folder PATH" for a
# file: or copy: archive (in an entry or a mirror list), "host HOST[:PORT]" for each host
# they reach (for its login).
debian_sources_needs() {
  local dir=$1 found kind value
  found=$(_debian_python needs "$dir") || return 1
  while read -r kind value; do
    case $kind:$value in
      keyring:*) echo "keyring $value" ;;
      uri:mirror+file:* | uri:mirror+copy:*)
        local list=${value#mirror+*:}
        list=/${list#"${list%%[!/]*}"}
        list=${list%/}
        echo "mirror-list $list"
        # Each line of a mirror list names one mirror (URI first, then its tags).
        if [ -r "$list" ]; then
          sed 's/#.*//' "$list" | awk 'NF { print $1 }' | while read -r mirror; do
            _debian_uri_need "$mirror"
          done
        fi ;;
      uri:*) _debian_uri_need "$value" ;;
    esac
  done <<<"$found" | awk '!seen[$0]++'
}

_debian_uri_need() { # URI: "folder PATH" or "host HOST[:PORT]"
  case $1 in
    file:* | copy:*) local path=${1#*:}
      path=/${path#"${path%%[!/]*}"}
      echo "folder ${path%/}" ;;
    *://*) local rest=${1#*://}
      rest=${rest%%/*}
      echo "host ${rest##*@}" ;;
  esac
}

# debian_logins HOST...: the logins apt keeps for these hosts (auth.conf and auth.conf.d,
# where apt's configuration puts them), one "machine M login L password P" a line, read
# as apt reads them: words apart by spaces, tabs or line ends, each file on its own, with
# no comments (a "#" is part of a word, and the words of a line beginning with "#" count
# as any others). An entry whose machine names no port serves every port of its host.
debian_logins() {
  local netrc="" parts="" files=() f
  eval "$(apt-config shell netrc Dir::Etc::netrc/f parts Dir::Etc::netrcparts/d)"
  [ -f "$netrc" ] && files+=("$netrc")
  # apt reads the parts' *.conf files in the order of their names, byte by byte.
  if [ -n "$parts" ] && [ -d "$parts" ]; then
    while IFS= read -r f; do
      [ -f "$f" ] && files+=("$f")
    done < <(find "$parts" -maxdepth 1 -name '*.conf' | LC_ALL=C sort)
  fi
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v hosts="$*" '
    BEGIN { n = split(hosts, h, " "); for (i = 1; i <= n; i++) { want[h[i]] = 1; bare = h[i]; sub(/:[0-9]+$/, "", bare); want[bare] = 1 } }
    FNR == 1 { flush(); state = "" }
    {
      for (i = 1; i <= NF; i++) {
        word = $i
        if (state == "machine") { machine = word; state = ours(word) ? "ours" : ""; has_login = has_password = 0 }
        else if (state == "login") { login = word; has_login = 1; state = "ours" }
        else if (state == "password") { password = word; has_password = 1; state = "ours" }
        else if (word == "machine") { flush(); state = "machine" }
        else if (state == "ours" && (word == "login" || word == "password")) state = word
      }
    }
    END { flush() }
    function ours(machine,  host) {
      host = machine; sub(/^[a-z0-9+]+:\/\//, "", host); sub(/\/.*/, "", host)
      return host in want
    }
    function flush() {
      if (state != "" && machine != "" && ours(machine))
        print "machine " machine (has_login ? " login " login : "") (has_password ? " password " password : "")
      machine = ""
    }' "${files[@]}"
}

# debian_apt_settings DEST: copies the apt settings this machine's apt reads, the main file
# and the parts folder where apt's configuration puts them (Dir::Etc::main, Dir::Etc::parts;
# the installer writes a proxy into the main file), to DEST/etc/apt/apt.conf and
# DEST/etc/apt/apt.conf.d/, where the apt of a root made at DEST reads them. docker-clean is
# left out: it throws away the packages apt downloads, which a root's cache is there to keep.
debian_apt_settings() {
  local dest=$1 main="" parts="" f
  eval "$(apt-config shell main Dir::Etc::main/f parts Dir::Etc::parts/d)" || return 1
  mkdir -p "$dest/etc/apt/apt.conf.d" || return 1
  if [ -f "$main" ]; then
    cp -L "$main" "$dest/etc/apt/apt.conf" || return 1
  fi
  [ -n "$parts" ] && [ -d "$parts" ] || return 0
  for f in "$parts"*; do
    if [ -f "$f" ] && [ "${f##*/}" != docker-clean ]; then
      cp -L "$f" "$dest/etc/apt/apt.conf.d/" || return 1
    fi
  done
}

# _debian_python MODE ARG...: the part that reads apt's entries with apt's own parser:
#   write DIR TYPE RELEASE AS  writes DIR/debian.list and DIR/debian.sources from lines
#                              "ENTRY URI CODENAME TARGET-OF COMPONENT" (tab-separated) on
#                              its input, in the order apt names them
#   needs DIR                  "uri URI" and "keyring PATH" for the entries written in DIR
# Debian's own python3 (where python3-apt is), whatever python3 comes first on the PATH.
_debian_python() {
  [ -x /usr/bin/python3 ] || {
    echo "debian-sources: python3-apt is not installed (apt's own parser, which reads the" \
      "entries as apt does); install it (apt-get install python3-apt) and run again" >&2
    return 1
  }
  /usr/bin/python3 -c "$(cat <<'PY'
import os, re, sys, tempfile
try:
    import apt_pkg
except ImportError:
    sys.exit("debian-sources: python3-apt is not installed (apt's own parser, which reads "
             "the entries as apt does); install it (apt-get install python3-apt) and run again")

SPACE = " \t\n\v\f\r"
# A stanza's field and the same option in a line's [ ] block.
OPTION = {"architectures": "arch", "architectures-add": "arch+", "architectures-remove": "arch-",
          "languages": "lang", "languages-add": "lang+", "languages-remove": "lang-",
          "targets": "target", "targets-add": "target+", "targets-remove": "target-",
          "pdiffs": "pdiffs", "by-hash": "by-hash", "trusted": "trusted",
          "signed-by": "signed-by", "check-valid-until": "check-valid-until",
          "valid-until-min": "valid-until-min", "valid-until-max": "valid-until-max",
          "check-date": "check-date", "date-max-future": "date-max-future",
          "inrelease-path": "inrelease-path", "snapshot": "snapshot",
          "allow-insecure": "allow-insecure", "allow-weak": "allow-weak",
          "allow-downgrade-to-insecure": "allow-downgrade-to-insecure"}
FIELD = {option: field for field, option in OPTION.items()}
NAME = {"pdiffs": "PDiffs", "inrelease-path": "InRelease-Path"}
MULTI = {"arch", "arch+", "arch-", "lang", "lang+", "lang-", "target", "target+", "target-"}
# What apt keeps once for an archive, whichever of its entries sets it (the others must
# agree or leave it out); the rest (architectures, languages, ...) is each entry's own.
ARCHIVE_WIDE = {"trusted", "signed-by", "check-valid-until", "valid-until-min",
                "valid-until-max", "check-date", "date-max-future", "inrelease-path",
                "snapshot", "allow-insecure", "allow-weak", "allow-downgrade-to-insecure"}


def field_name(option):
    field = FIELD.get(option, option)
    return NAME.get(field, "-".join(part.capitalize() for part in field.split("-")))


def quote_word(text):
    """apt's next word of a one-line entry: (as written, as apt takes it, the rest), or None.
    Quotes and a [ ] keep spaces in a word; quotes are dropped and %XX decoded."""
    i = 0
    while i < len(text) and text[i] == " ":
        i += 1
    if i == len(text):
        return None
    start = i
    while i < len(text) and text[i] not in SPACE:
        if text[i] == '"':
            i = text.find('"', i + 1)
            if i < 0:
                return None
        if text[i] == "[":
            i = text.find("]", i + 1)
            if i < 0:
                return None
        i += 1
    raw, value, k = text[start:i], [], 0
    while k < len(raw):
        if raw[k] == "%" and k + 2 < len(raw) and re.fullmatch("[0-9A-Fa-f]{2}", raw[k + 1:k + 3]):
            value.append(chr(int(raw[k + 1:k + 3], 16)))
            k += 3
            continue
        if raw[k] != '"':
            value.append(raw[k])
        k += 1
    return raw, "".join(value), text[i:].lstrip(SPACE)


def quote_uri(uri):
    """A URI written so that apt's reading of the word gives it back."""
    return re.sub(r'[%"#\s]', lambda m: "%%%02X" % ord(m.group()), uri)


class Line:
    """A one-line entry as apt reads it: type, [ ] options (the first word after the type
    when it begins with "["), URI; "#" begins a comment outside the [ ]."""
    def __init__(self, text):
        text = text.rstrip("\n")
        at = 0
        while True:
            at = text.find("#", at)
            if at < 0:
                break
            if text.count("[", 0, at) > text.count("]", 0, at):
                at += 1
                continue
            text = text[:at]
            break
        text = text.strip(" \t\r")
        kind = re.match(r"[^ \t\v]*", text).group()
        rest = text[len(kind):].lstrip(SPACE)
        self.options = []  # (option, as written, as apt takes it)
        if rest.startswith("["):
            rest = rest[1:].lstrip(SPACE)
            while not rest.startswith("]"):
                word = quote_word(rest)
                if word is None:
                    raise ValueError("an unreadable [ ] block")
                raw, value, rest = word
                if raw.endswith("]"):
                    raw, value, rest = raw[:-1], value[:-1], "]" + rest
                option, _, value = value.partition("=")
                self.options.append((option, raw, value))
            rest = rest[1:].lstrip(SPACE)
        word = quote_word(rest)
        self.uri = word[1] if word else ""

    def has(self, option):
        return any(o == option for o, _, _ in self.options)

    def archive_wide(self):
        """(option, value, its text as a stanza's field)"""
        return [(o, v, "%s: %s\n" % (field_name(o), v)) for o, _, v in self.options
                if o in ARCHIVE_WIDE]

    def render(self, kind, uri, suites, components, extra):
        words = [raw for _, raw, _ in self.options] + ["%s=%s" % (o, v) for o, v, _ in extra]
        block = "[%s] " % " ".join(words) if words else ""
        return "".join("%s %s%s %s %s\n" % (kind, block, quote_uri(uri), suite, " ".join(components))
                       for suite in suites)

    def fields(self):
        """The options as a stanza's fields."""
        for option, _, value in self.options:
            if option in MULTI:
                value = " ".join(v for v in value.split(",") if v)
            yield "%s: %s\n" % (field_name(option), value)


class Stanza:
    """A deb822 stanza as apt reads it; where a field is given twice, apt takes the last."""
    def __init__(self, section):
        self.section = section
        self.raw = {}  # field (lower case) -> its text as written
        for name in section.keys():
            self.raw.pop(name.lower(), None)
            self.raw[name.lower()] = section.find_raw(name).rstrip("\n") + "\n"

    def has(self, option):
        return FIELD.get(option, option) in self.raw

    def archive_wide(self):
        return [(OPTION[f], self.section.get(f), self.raw[f]) for f in self.raw
                if OPTION.get(f) in ARCHIVE_WIDE]

    def fields(self):
        return [text for f, text in self.raw.items()
                if f not in ("types", "uris", "suites", "components", "enabled")]


def stanzas(path):
    """A deb822 file's stanzas, numbered as apt numbers them: apt drops the lines that begin
    with "#" before it reads the stanzas, and counts none that is left without a field. A
    line of spaces or tabs does not end a stanza."""
    with open(path, "rb") as f:
        kept = b"\n".join(line for line in f.read().split(b"\n") if not line.startswith(b"#"))
    with tempfile.TemporaryFile() as t:
        t.write(kept)
        t.seek(0)
        return [s for s in apt_pkg.TagFile(t) if len(s.keys()) > 0]


def lines(path):
    """A file's lines as apt counts them (a line ends at a line feed only)."""
    with open(path, "rb") as f:
        return [line.decode("utf-8", "surrogateescape") for line in f.read().split(b"\n")]


_read = {}
def entry(where):
    """The entry apt read at FILE:N (a stanza of a .sources file, a line of any other)."""
    if where not in _read:
        path, n = where.rsplit(":", 1)
        if path.endswith(".sources"):
            _read[where] = Stanza(stanzas(path)[int(n) - 1])
        else:
            _read[where] = Line(lines(path)[int(n) - 1])
    return _read[where]


def render_stanza(kind, uri, suites, components, fields):
    return ("Types: %s\nURIs: %s\nSuites: %s\nComponents: %s\n%s\n"
            % (kind, uri, " ".join(suites), " ".join(components), "".join(fields)))


def write(folder, kind, release, as_release):
    archives = {}  # (URI, code name) -> {entry: [types, components]}, in apt's order
    for line in sys.stdin:
        if not line.strip():
            continue
        where, uri, codename, target_of, component = line.rstrip("\n").split("\t")
        named = archives.setdefault((uri, codename), {}).setdefault(where, [set(), []])
        named[0].add(target_of)
        if component not in named[1]:
            named[1].append(component)
    units = {}  # (entry, URI, components, extra options) -> suites
    for (uri, codename), named in archives.items():
        suite = codename
        if codename == release:
            suite = as_release
        elif codename.startswith(release + "-"):
            suite = as_release + codename[len(release):]
        template = [w for w, (types, _) in named.items() if kind in types] or list(named)
        everything = []
        for _, components in named.values():
            everything += [c for c in components if c not in everything]
        covered = {c for w in template for c in named[w][1]}
        wide = {}
        for w in named:
            for option, value, text in entry(w).archive_wide():
                wide.setdefault(option, (option, value, text))
        for i, w in enumerate(template):
            components = named[w][1] + ([c for c in everything if c not in covered] if i == 0 else [])
            extra = tuple(v for o, v in wide.items() if not entry(w).has(o))
            suites = units.setdefault((w, uri, tuple(components), extra), [])
            if suite not in suites:
                suites.append(suite)
    listed, stanzaed = [], []
    for (w, uri, components, extra), suites in units.items():
        e = entry(w)
        # A key given inline in a stanza has no one-line form: such an entry becomes a stanza.
        if isinstance(e, Line) and all("\n" not in v for _, v, _ in extra):
            extra = [(o, ",".join(v.split()), t) for o, v, t in extra]
            listed.append(e.render(kind, uri, suites, components, extra))
        else:
            fields = list(e.fields()) + [text for _, _, text in extra]
            stanzaed.append(render_stanza(kind, uri, suites, components, fields))
    with open(os.path.join(folder, "debian.list"), "w") as f:
        f.write("".join(listed))
    with open(os.path.join(folder, "debian.sources"), "w") as f:
        f.write("".join(stanzaed))


def keyrings(value):
    """The key files a Signed-By names (a key given inline or by fingerprint needs none)."""
    if "BEGIN PGP" in value:
        return []
    return [v for v in re.split(r"[,\s]+", value) if v.startswith("/")]


def needs(folder):
    path = os.path.join(folder, "debian.list")
    for text in lines(path) if os.path.exists(path) else []:
        e = Line(text)
        if not e.uri:
            continue
        for option, _, value in e.options:
            if option == "signed-by":
                for key in keyrings(value):
                    print("keyring", key)
        print("uri", e.uri)
    path = os.path.join(folder, "debian.sources")
    for s in stanzas(path) if os.path.exists(path) else []:
        for uri in s.get("URIs", "").split():
            print("uri", uri)
        for key in keyrings(s.get("Signed-By", "")):
            print("keyring", key)


try:
    if sys.argv[1] == "write":
        write(*sys.argv[2:6])
    else:
        needs(sys.argv[2])
except Exception as e:
    sys.exit("debian-sources: cannot read apt's entries as apt does (%s)" % e)
PY
)" "$@"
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
