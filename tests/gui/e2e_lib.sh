# What the end-to-end tests share: a work folder cleaned up at the end, the real stand-in with
# an account of the test's own, a virtual display, and waits on what the screen and the
# stand-in show. Sourced by the test scripts, which set `standin` and `source_dir` first.
#
# Waits are on what the screen and the stand-in show, never on fixed delays alone: the suite
# runs these next to other tests on a busy machine.

# The program goes straight to the stand-in, whatever proxies the caller has.
unset http_proxy https_proxy HTTPS_PROXY all_proxy ALL_PROXY
# A pause of a second between files instead of the window's 20 (the window's own tests check
# that its pause is 20): a test that sets its own keeps it.
export YEJIAN_TEST_TIMINGS=${YEJIAN_TEST_TIMINGS:-pause=1}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'fail "a step failed: line $LINENO: $BASH_COMMAND"' ERR
# A failure shows what the program and the stand-in printed: a window that went away may be
# a program that ended.
fail() {
  echo "end-to-end: $*" >&2
  for log in program.out program2.out standin.out xvfb.out; do
    [ -s "$work/$log" ] && { echo "--- $log" >&2; tail -n 40 "$work/$log" >&2; }
  done
  exit 1
}

# An account of the test's own, whose password changes when it is URL-encoded, so that both
# forms can be looked for. Only its digest is written down.
email='e2e@yejian.example' password='e2e pass&w+rd'

# Starts the stand-in with the account and a faults file ($work/faults.json) the test may
# rewrite, and routes the service's host to it.
start_standin() {
  cat >"$work/accounts.json" <<JSON
{"accounts": [{"email": "$email", "password_sha256": "$(printf %s "$password" | sha256sum | cut -d' ' -f1)",
               "urlname": "e2e-user", "boards": [{"board_id": 7001, "title": "e2e"}]}]}
JSON
  [ -e "$work/faults.json" ] || echo '{"faults": []}' >"$work/faults.json"
  bash "$source_dir/scripts/make-cert.sh" "$work/cert" >/dev/null
  "$standin" --cert "$work/cert/server.pem" --key "$work/cert/server-key.pem" --data-dir "$work/data" \
    --accounts "$work/accounts.json" --faults "$work/faults.json" --ports-file "$work/ports" \
    >"$work/standin.out" 2>&1 &
  standin_pid=$!
  pids+=("$standin_pid")
  for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
  [ -s "$work/ports" ] || fail "the stand-in did not start: $(cat "$work/standin.out")"
  https_port=$(sed -n 's/^https_port=//p' "$work/ports")
  http_port=$(sed -n 's/^http_port=//p' "$work/ports")
  export YEJIAN_CONNECT_TO="yejian.example:443:127.0.0.1:$https_port,yejian.example:80:127.0.0.1:$http_port"
  export YEJIAN_CA_BUNDLE=$work/cert/ca.pem
}

# A display is used only once a client got in: on a busy machine a program started on a new
# display was once told "could not connect to display :0". One that takes no connection is
# stopped and another started, three times at most.
start_display() {
  local xvfb_pid
  for _ in 1 2 3; do
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.out" 2>&1 &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    exec 3>&-
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    if [ -s "$work/display" ]; then
      export DISPLAY=:$(head -n1 "$work/display")
      for _ in $(seq 50); do
        if xdotool getdisplaygeometry >/dev/null 2>&1; then
          export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=
          return 0
        fi
        sleep 0.1
      done
    fi
    echo "end-to-end: the virtual display did not take a connection; starting another" >&2
    cat "$work/xvfb.out" >&2
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  done
  fail "no virtual display took a connection"
}

# The program's home, settings, caches, data, state, runtime and temporary folders are all
# inside the work folder, so whatever it writes (its journal included) can be searched.
home=$work/home
start_program() { # start_program OUTPUT-FILE
  mkdir -p "$home/config" "$home/cache" "$home/data" "$home/tmp"
  [ -d "$home/runtime" ] || mkdir -m 0700 "$home/runtime"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data \
    XDG_RUNTIME_DIR=$home/runtime TMPDIR=$home/tmp "$program" >"$work/$1" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
}
journal_file=$work/home/.local/state/yejian-uploader/journal.sqlite3

# journal_rows: the journal's rows as "name state" lines, batch by batch.
journal_rows() {
  python3 - "$journal_file" <<'PY'
import os, sqlite3, sys
if os.path.exists(sys.argv[1]):
    for path, state in sqlite3.connect(sys.argv[1]).execute(
            "select path, state from batch_rows order by batch_id, row_index"):
        print(os.path.basename(path), state)
PY
}
# wait_for_journal_row LINE: waits up to a minute for the journal to hold the row. The rows are
# read whole before they are searched: `grep -q` on the pipe could end first and leave the
# reader writing into a closed pipe, which pipefail counts as a failure.
wait_for_journal_row() {
  local rows
  for _ in $(seq 600); do
    rows=$(journal_rows)
    grep -qx -- "$1" <<<"$rows" && return 0
    sleep 0.1
  done
  return 1
}

# xdotool's search reads every window's attributes and gives up on the first that vanished
# meanwhile (the X error "BadWindow"); a program starting up makes and drops windows of its own,
# so a search that fails is simply tried again.
# sed reads the whole list (head could leave xdotool writing into a closed pipe).
visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | sed -n 1p; }
find_window() {
  local deadline=$((SECONDS + ${2:-60})) id
  while [ "$SECONDS" -lt "$deadline" ]; do
    id=$(visible_window "$1") || true
    if [ -n "$id" ] && xdotool getwindowname "$id" >/dev/null 2>&1; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  return 1
}
# Gone means a search that ran to its end and found nothing: no id, and no X error either.
window_gone() {
  local out
  for _ in $(seq 100); do
    out=$(xdotool search --onlyvisible --name "$1" 2>&1) || true
    [ -z "$out" ] && return 0
    sleep 0.1
  done
  return 1
}
click() { xdotool mousemove --sync --window "$1" "$2" "$3" click 1; sleep 0.5; }
type_into() { click "$1" "$2" "$3"; xdotool type --delay 30 "$4"; }
uploads_logged() {
  local n
  n=$(grep -c '"target":"/upload/"' "$work/data/requests.jsonl" 2>/dev/null) || true
  echo "${n:-0}"
}

sign_in() {
  local login
  login=$(find_window '^测试版-请登录叶笺账户：$') || fail "no Login window"
  type_into "$login" 145 179 "$email"
  type_into "$login" 145 214 "$password"
  click "$login" 262 196
}

# import_files UPLOAD-WINDOW PATH...: through the real file dialog.
import_files() {
  local upload=$1 dialog names=""
  shift
  for path in "$@"; do names+="\"$path\" "; done
  click "$upload" 133 79
  dialog=$(find_window '^选择欲上传的文件：$') || fail "no file dialog"
  # The dialog's file-name box has the focus once the dialog has it. The names are accepted
  # with the dialog's Open button (bottom right), not Return: a completion list that pops up
  # while the names are typed would take the Return, and a click next to it closes it; so the
  # button is pressed until the dialog has gone.
  xdotool windowfocus --sync "$dialog"
  sleep 0.5
  xdotool type --delay 30 "$names"
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  for attempt in 1 2 3 4; do
    click "$dialog" $((WIDTH - 51)) $((HEIGHT - 54))
    window_gone '^选择欲上传的文件：$' && return 0
  done
  fail "the file dialog did not take the names"
}

# press_start UPLOAD-WINDOW UPLOADS-BEFORE: a press that comes before the window is ready is
# lost; a second press while the batch runs finds the button disabled and does nothing, so
# pressing again is safe.
press_start() {
  for attempt in 1 2 3; do
    click "$1" 133 116
    for _ in $(seq 100); do [ "$(uploads_logged)" -gt "$2" ] && return 0; sleep 0.1; done
  done
  fail "the start button began no batch"
}
