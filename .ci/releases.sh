# SPDX-License-Identifier: MIT
# Sourced by the release checks (.ci/package, .ci/windows-release): what
# they need to know of earlier releases, and the helpers they share.

# The earlier releases, as "VERSION COMMIT", newest first: the checks build
# their packages and upgrade from each.
previous_releases=(
  "1.6.0 5f9818c643644abdddb1daaee87b4a409bedf759"
  "1.5.0 87879ac1a3622884ca922c016feaaa55e706f004"
  "1.4.0 f092b719fc7f35ea9f201e57bd78443d519f92d5"
  "1.3.0 661561d203a9c6471ff868f07490d45c5958faea"
  "1.2.0 d4b0e8aa30bfc9bc14249ea5e71233aa1407b72d"
  "1.1.0 682856cc4b94723b8783a1efd07a4a49cff20e9b"
  "1.0.0 3d469ab09df77872afdf0910415a47d73b973e66"
)

# Debian's own interpreter, which has the modules apt-get installs
# (python3-pefile); another python3 may come first on PATH.
debian_python=/usr/bin/python3

# release_version BUILD_DIR: the version a configured build holds.
release_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"; }

fail() { echo "${check_name:-release check}: $*" >&2; exit 1; }

# Whatever a check leaves behind goes when it ends, however it ends: the
# worktrees and scratch folders it made and the programs it started in the
# background.
check_worktrees=()
check_folders=()
check_programs=()
check_cleanup() {
  local pid tree
  for pid in "${check_programs[@]}"; do
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
  done
  for tree in "${check_worktrees[@]}"; do
    git worktree remove --force "$tree" 2>/dev/null || rm -rf "$tree"
  done
  git worktree prune
  rm -rf "${check_folders[@]}"
}
trap check_cleanup EXIT

# new_worktree FOLDER REV: a checkout of REV in FOLDER, removed at the end.
new_worktree() {
  rm -rf "$1"
  git worktree prune
  git worktree add --detach "$1" "$2" >/dev/null
  check_worktrees+=("$1")
}

# in_background SECONDS COMMAND...: starts COMMAND, bounded, in a process
# group of its own that the end of the check kills; its pid is in $!.
in_background() {
  local seconds=$1
  shift
  setsid timeout "$seconds" "$@" &
  check_programs+=("$!")
}

# check_checksums FOLDER SUMS FILE...: SUMS in FOLDER holds the right sums
# of exactly the FILEs.
check_checksums() {
  local folder=$1 sums=$2
  shift 2
  (cd "$folder" && sha256sum -c "$sums")
  [ "$(awk '{print $2}' "$folder/$sums" | sort | tr '\n' ' ')" = "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" ] ||
    fail "the checksums do not cover exactly $*: $(cat "$folder/$sums")"
}

# same_bytes FOLDER_A FOLDER_B FILE...: each FILE is alike in both folders.
same_bytes() {
  local a=$1 b=$2 f
  shift 2
  for f in "$@"; do
    cmp "$a/$f" "$b/$f" || fail "two builds of the commit gave different $f"
  done
}

# check_text FILE WORDS_FOR_A_BUILDER: a text for users, in CR LF lines
# when WINDOWS_LINES is set: more than a few lines, and none of the words.
check_text() {
  local file=$1 forbidden=$2 lines
  lines=$(grep -c '' "$file")
  [ "$lines" -gt 10 ] || fail "$file is nearly empty"
  if [ -n "${WINDOWS_LINES:-}" ]; then
    [ "$(grep -c $'\r$' "$file")" -eq "$lines" ] || fail "$file has lines without CR LF"
  fi
  ! grep -n -i -E "$forbidden" "$file" || fail "$file speaks of building or of another system"
}
