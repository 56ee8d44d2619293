#!/usr/bin/env bash
# The recipes of docs/git.md for the viewer as git's difftool and mergetool,
# run through real `git difftool` and `git mergetool` in a private
# repository. The `git config` lines are taken from the document itself, so
# what it says is what runs.
#
# First a stand-in named XRDiffer records its arguments and the contents of
# the files it is given, and plays a user who saves the merge (or does not);
# then, with BUILD_DIR given, one `git difftool` runs the installed viewer
# under Xvfb over two files, and each window must show git's titles, alone.
#
#   gitToolsTest.sh SOURCE_DIR [BUILD_DIR]
# With XR_SCREENSHOT_DIR set, the screenshot of that run is kept there.
set -euo pipefail
# A command that fails where no check expects it ends the test: say where.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)"' ERR
source_dir=$(cd "$1" && pwd)
build=${2:-}
[[ -z "$build" ]] || build=$(cd "$build" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/xr-gittools.XXXXXX")
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A private git: no settings of the user or the system, a fixed identity.
while IFS= read -r name; do unset "$name"; done < <(env | sed -n 's/^\(GIT_[A-Z_]*\)=.*/\1/p')
export HOME="$work/home" GIT_CONFIG_NOSYSTEM=1 XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work"
export GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=tester@example.com
export GIT_COMMITTER_NAME=Tester GIT_COMMITTER_EMAIL=tester@example.com
mkdir -p "$HOME" "$work/bin" "$work/calls"

# The recipes: every "git config --global" line of docs/git.md that sets up
# xrdiffer, run as written.
recipes="$work/recipes.sh"
grep -E '^git config --global [a-z.]*(xrdiffer|guitool|prompt)' "$source_dir/docs/git.md" |
  grep -v 'xrdiff\.' >"$recipes" || true
for key in difftool.xrdiffer.cmd diff.guitool mergetool.xrdiffer.cmd mergetool.xrdiffer.trustExitCode; do
  grep -q " $key " "$recipes" || fail "docs/git.md has no recipe line for $key"
done
bash -e "$recipes" || fail "the recipe lines of docs/git.md do not run"

# The stand-in: writes call N's arguments, one a line, to calls/N.args and
# the files after "--" to calls/N.1 and calls/N.2; saves "resolved" to the
# /mergeoutput= file when STANDIN_SAVES is 1.
cat >"$work/bin/XRDiffer" <<'STANDIN'
#!/usr/bin/env bash
calls=$XR_CALLS
n=$(($(ls "$calls" | grep -c '\.args$') + 1))
printf '%s\n' "$@" >"$calls/$n.args"
pwd >"$calls/$n.cwd"
files=0 output=""
for arg in "$@"; do
  if ((files > 0)); then
    cp "$arg" "$calls/$n.$files"
    files=$((files + 1))
  fi
  [[ "$arg" == -- ]] && files=1
  [[ "$arg" == /mergeoutput=* ]] && output=${arg#/mergeoutput=}
done
if [[ "${STANDIN_SAVES:-0}" == 1 && -n "$output" ]]; then
  printf 'resolved\n' >"$output"
fi
exit 0
STANDIN
chmod +x "$work/bin/XRDiffer"
export XR_CALLS="$work/calls"

# The argument of call n at index i (1-based), and the call count.
arg() { sed -n "${2}p" "$XR_CALLS/$1.args"; }
calls() { ls "$XR_CALLS" | grep -c '\.args$' || true; }
expect_args() {  # expect_args N ARG...: call N had exactly these arguments
  local n=$1
  shift
  local want got
  want=$(printf '%s\n' "$@")
  got=$(cat "$XR_CALLS/$n.args" 2>/dev/null || echo "(no call $n)")
  [[ "$got" == "$want" ]] || fail "call $n: arguments"$'\n'"$got"$'\n'"instead of"$'\n'"$want"
}
expect_file() {  # expect_file PATH TEXT
  local got
  got=$(cat "$1" 2>/dev/null || echo "(missing)")
  [[ "$got" == "$2" ]] || fail "$1 holds '$got' instead of '$2'"
}

repo="$work/repo"
git init -q -b main "$repo"
cd "$repo"
printf 'one\ntwo\nthree\n' >a.txt
printf 'kept\n' >b.txt
git add a.txt b.txt
git commit -qm base

# --- difftool: the index against the working tree, one changed file.
printf 'one\ntwo changed\nthree\n' >a.txt
PATH="$work/bin:$PATH" git difftool --tool=xrdiffer || fail "git difftool --tool=xrdiffer failed"
[[ $(calls) == 1 ]] || fail "git difftool ran the tool $(calls) times, not once"
expect_args 1 /lro -fname a/a.txt -fname b/a.txt -- "$(arg 1 7)" "$(arg 1 8)"
expect_file "$XR_CALLS/1.1" $'one\ntwo\nthree'
expect_file "$XR_CALLS/1.2" $'one\ntwo changed\nthree'

# -g picks the GUI tool, for a range of commits; a file the range adds is
# /dev/null on the left.
git commit -qam change
printf 'new\n' >c.txt
git add c.txt
git commit -qm added
PATH="$work/bin:$PATH" git difftool -g HEAD~2 HEAD || fail "git difftool -g failed"
[[ $(calls) == 3 ]] || fail "git difftool -g ran the tool $(($(calls) - 1)) times, not twice"
expect_args 2 /lro -fname a/a.txt -fname b/a.txt -- "$(arg 2 7)" "$(arg 2 8)"
expect_file "$XR_CALLS/2.1" $'one\ntwo\nthree'
expect_file "$XR_CALLS/2.2" $'one\ntwo changed\nthree'
expect_args 3 /lro -fname a/c.txt -fname b/c.txt -- /dev/null "$(arg 3 8)"
expect_file "$XR_CALLS/3.2" new

# --- mergetool: a conflict in a.txt between main and topic.
git checkout -qb topic HEAD~2
printf 'one\ntwo theirs\nthree\n' >a.txt
git commit -qam theirs
git checkout -q main
git merge -q topic >/dev/null 2>&1 && fail "the merge did not conflict"

# The user does not save: git asks, "n" leaves the file unmerged.
before=$(calls)
echo n | PATH="$work/bin:$PATH" git mergetool --tool=xrdiffer >"$work/mergetool.log" 2>&1 &&
  fail "git mergetool succeeded though nothing was saved"
n=$((before + 1))
[[ $(calls) == "$n" ]] || fail "git mergetool did not run the tool"
expect_args "$n" -fname "a.txt (ours)" -fname "a.txt (theirs)" /mergeoutput=a.txt -- "$(arg "$n" 7)" "$(arg "$n" 8)"
expect_file "$XR_CALLS/$n.1" $'one\ntwo changed\nthree'
expect_file "$XR_CALLS/$n.2" $'one\ntwo theirs\nthree'
grep -q "Was the merge successful" "$work/mergetool.log" || fail "git did not ask whether the merge succeeded"
[[ -n $(git ls-files -u a.txt) ]] || fail "a.txt was resolved though nothing was saved"

# The user saves: the merge output lands in the working tree's a.txt (the
# /mergeoutput= path, relative to the folder git runs the tool in) and git
# stages it.
STANDIN_SAVES=1 PATH="$work/bin:$PATH" git mergetool --tool=xrdiffer </dev/null >"$work/mergetool.log" 2>&1 ||
  fail "git mergetool failed though the merge was saved: $(cat "$work/mergetool.log")"
n=$((n + 1))
[[ "$(cat "$XR_CALLS/$n.cwd")" == "$repo" ]] || fail "git ran the tool in $(cat "$XR_CALLS/$n.cwd")"
expect_file "$repo/a.txt" resolved
[[ -z $(git ls-files -u) ]] || fail "a.txt is still unmerged after saving"
[[ "$(git show :a.txt)" == resolved ]] || fail "the saved merge is not staged"

# --- the installed viewer under Xvfb.
if [[ -n "$build" ]]; then
  for tool in Xvfb xdotool xprop import; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps installs it)"
  done
  prefix="$work/prefix"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"

  # Xvfb picks a free display itself and says which.
  Xvfb -displayfd 3 -screen 0 1200x700x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  display=:$(head -n 1 "$work/display")
  [[ "$display" != ":" ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=$display XDG_RUNTIME_DIR="$work/run"
  export XR_USER_HIVE="$work/user.reg" XR_MACHINE_HIVE="$work/machine.reg"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"

  # Two files against HEAD: a changed one, and one the index adds (/dev/null on the
  # left, which the viewer shows as an empty, read-only side). Each opens
  # the window with git's titles, alone (no error box beside it), and Esc
  # ends the viewer (nothing was edited, so nothing is asked); then git goes
  # on.
  # (Should git hang, ending Xvfb at the exit ends the viewer too.)
  git commit -qm merged
  printf 'one\ntwo, seen in the viewer\nthree\n' >a.txt
  printf 'added\n' >d.txt
  git add d.txt
  PATH="$prefix/bin:$PATH" git difftool --tool=xrdiffer HEAD >"$work/difftool.log" 2>&1 &
  difftool_pid=$!
  for name in a.txt d.txt; do
    caption="a/$name  [XR Differ]"
    window=""
    title=""
    for _ in $(seq 200); do
      window=$(xdotool search --onlyvisible --name 'XR Differ' 2>/dev/null | head -1 || true)
      [[ -n "$window" ]] && title=$(xdotool getwindowname "$window" 2>/dev/null || true)
      [[ "$title" == "$caption" ]] && break
      sleep 0.1
    done
    if [[ "$title" != "$caption" ]]; then
      fail "no viewer window '$caption' (the last caption was '$title'): $(cat "$work/difftool.log")"
      break
    fi
    sleep 1
    windows=$(xdotool search --onlyvisible --class Tandemry 2>/dev/null | wc -l || true)
    ((windows == 1)) || fail "$name: $windows windows of the viewer are open, not its one window"
    # The window carries the program's icon: the prefix is none the icon
    # theme searches, so these are the sizes built into the program.
    icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ' || true)
    [[ "$icons" == *"Icon (16 x 16)"*"Icon (48 x 48)"* ]] || fail "the window's icons are '$icons'"
    # Desktops on X match the window to its entry by the class of WM_CLASS.
    wm_class=$(xprop -id "$window" WM_CLASS | sed 's/.*, "\(.*\)"$/\1/' || true)
    grep -qx "StartupWMClass=$wm_class" "$prefix/share/applications/com.vexmoor.XRDiffer.desktop" ||
      fail "the desktop entry's StartupWMClass is not the window's class $wm_class"
    shot="${XR_SCREENSHOT_DIR:-$work}/git-difftool-$name.png"
    mkdir -p "$(dirname "$shot")"
    import -window root "$shot" || fail "no screenshot"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key Escape || fail "xdotool could not press Esc"
    for _ in $(seq 100); do xdotool search --onlyvisible --name "^a/$name " >/dev/null 2>&1 || break; sleep 0.1; done
  done
  for _ in $(seq 100); do kill -0 "$difftool_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$difftool_pid" 2>/dev/null; then
    fail "git difftool did not end after the windows were closed"
    kill "$difftool_pid" 2>/dev/null || true
  fi
  wait "$difftool_pid" || fail "git difftool with the viewer failed: $(cat "$work/difftool.log")"

  # A real merge: both branches change the second line. In the viewer the
  # user takes theirs (the right side's line copied to the left with
  # Ctrl+L), saves with Ctrl+S, which writes the merge output, and ends with
  # Esc; git finds the file written and stages it.
  git checkout -q -- a.txt
  git reset -q d.txt && rm -f d.txt
  git checkout -qb theirs-too HEAD
  printf 'one\ntwo from theirs\nthree\n' >a.txt
  git commit -qam "theirs too"
  git checkout -q main
  printf 'one\ntwo from ours\nthree\n' >a.txt
  git commit -qam "ours too"
  git merge -q theirs-too >/dev/null 2>&1 && fail "the second merge did not conflict"
  PATH="$prefix/bin:$PATH" git mergetool --tool=xrdiffer </dev/null >"$work/mergetool-real.log" 2>&1 &
  mergetool_pid=$!
  window=""
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name 'a.txt \(ours\)' 2>/dev/null | head -1 || true)
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  if [[ -z "$window" ]]; then
    fail "git mergetool showed no viewer window: $(cat "$work/mergetool-real.log")"
  else
    sleep 1
    xdotool mousemove --window "$window" 600 300 click 1 && sleep 0.3
    for key in ctrl+Home ctrl+n ctrl+l; do xdotool key "$key"; sleep 0.3; done
    xdotool mousemove --window "$window" 200 300 click 1 && sleep 0.3
    xdotool key ctrl+s && sleep 1
    import -window root "${XR_SCREENSHOT_DIR:-$work}/git-mergetool-saved.png" || true
    xdotool key Escape
    for _ in $(seq 100); do kill -0 "$mergetool_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$mergetool_pid" 2>/dev/null; then
      fail "git mergetool did not end after the viewer was closed"
      kill "$mergetool_pid" 2>/dev/null || true
    fi
    wait "$mergetool_pid" || fail "git mergetool with the viewer failed: $(cat "$work/mergetool-real.log")"
    expect_file "$repo/a.txt" $'one\ntwo from theirs\nthree'
    [[ -z $(git ls-files -u) ]] || fail "a.txt is still unmerged after the viewer saved the merge"
  fi
fi

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "git difftool and mergetool ran the recipes of docs/git.md with the right files"
