#!/usr/bin/env bash
# The README's git recipes, run in scratch repositories: the diff driver,
# the two pre-commit hooks of githooks/ and the hooks of
# .pre-commit-hooks.yaml under the pre-commit framework (when installed), with names that begin with "-", hold
# spaces or line feeds or end in .DFM; damaged forms in the history; renamed
# binary forms; forms whose characters a code page cannot hold.
#
# git_recipes_test.sh CLI_FOLDER HOOKS_FOLDER
set -u

cli_folder=$1
hooks=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

export PATH="$cli_folder:$PATH"
export HOME="$scratch" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
git config --global user.name tester
git config --global user.email tester@example.org
git config --global init.defaultBranch main

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The awkward names every recipe must take.
names=("-dash.dfm" "with space.dfm" $'new\nline.dfm' "Upper.DFM" "sub/Mixed.Dfm")

make_form() {  # KIND PATH [TEXT]
  mkdir -p -- "$(dirname -- "$2")"
  python3 "$here/make_form.py" "$@"
}

new_repo() {  # NAME: a fresh repository, entered
  cd "$scratch" && git init -q "$1" && cd "$1"
}

starts_with_object() {  # REVISION:PATH
  [ "$(git show "$1" | head -c 6)" = "object" ]
}

# --- the diff driver -------------------------------------------------------
test_diff_driver() {
  new_repo diff
  "$hooks/use-textconv"
  "$hooks/use-textconv"  # a second run adds nothing
  [ "$(grep -c 'diff=dfm' .gitattributes)" = 1 ] || fail "use-textconv: .gitattributes twice"
  for name in "${names[@]}"; do make_form form "$name" Hello; done
  make_form damaged broken.dfm Hello
  git add -A && git commit -qm first
  for name in "${names[@]}"; do make_form form "$name" World; done
  make_form form broken.dfm Mended
  git add -A && git commit -qm second

  local log status
  log=$(git log -p --no-color 2>&1)
  status=$?
  [ $status = 0 ] || fail "git log -p: exit status $status"
  [ "$(grep -c "^+  Caption = 'World'" <<<"$log")" = ${#names[@]} ] || fail "git log -p: new captions"
  # The damaged form's captions, gone in the second commit, count here too.
  [ "$(grep -c "^-  Caption = 'Hello'" <<<"$log")" -gt ${#names[@]} ] || fail "git log -p: old captions"
  grep -q "^+\*\*\* quillgate-cli: the form cannot be converted from here on: Stream read error \*\*\*" <<<"$log" ||
    fail "git log -p: the damaged form's line"
  # The first commit is shown too, past the damaged form.
  grep -q "^+  Caption = 'Hello'" <<<"$log" || fail "git log -p stopped at the damaged form"

  # An unstaged change: git hands the work tree's own name to the driver.
  make_form form "-dash.dfm" Again
  local diff
  diff=$(git diff --no-color 2>&1)
  status=$?
  [ $status = 0 ] || fail "git diff of -dash.dfm: exit status $status: $diff"
  grep -q "^+  Caption = 'Again'" <<<"$diff" || fail "git diff of -dash.dfm: $diff"
}

# --- the blocking hook -----------------------------------------------------
test_blocking_hook() {
  new_repo block
  cp "$hooks/pre-commit-check" .git/hooks/pre-commit
  printf 'object Form1: TForm1\r\nend\r\n' > text.dfm
  git add text.dfm
  git commit -qm text 2>/dev/null || fail "blocking hook: a text form was refused"

  local name err
  for name in "${names[@]}"; do
    make_form form "$name"
    git add -- "$name"
    if err=$(git commit -qm binary 2>&1); then
      fail "blocking hook: binary $name went through"
    else
      grep -qF -- "${name##*$'\n'}: a binary form file" <<<"$err" || fail "blocking hook: $name not named: $err"
    fi
    git rm -q --cached -- "$name"
    rm -f -- "$name"
  done

  # A binary form committed past the hook, then renamed.
  make_form form legacy.dfm
  git add legacy.dfm && git commit -qm legacy --no-verify
  git mv legacy.dfm Renamed.DFM
  if err=$(git commit -qm renamed 2>&1); then
    fail "blocking hook: a renamed binary form went through"
  else
    grep -qF -- "Renamed.DFM: a binary form file" <<<"$err" || fail "blocking hook, rename: $err"
  fi
  git mv Renamed.DFM legacy.dfm

  # The staged form is what counts, not the work tree's.
  make_form form staged.dfm
  git add staged.dfm
  quillgate-cli convert staged.dfm > /dev/null
  git commit -qm staged 2>/dev/null && fail "blocking hook: went by the work tree"
  git rm -q --cached -f staged.dfm

  make_form form leftover.bindfm
  git add leftover.bindfm
  if err=$(git commit -qm backup 2>&1); then
    fail "blocking hook: a backup went through"
  else
    grep -qF -- "leftover.bindfm: a backup" <<<"$err" || fail "blocking hook, backup: $err"
  fi
}

# --- the converting hook ---------------------------------------------------
test_converting_hook() {
  new_repo convert
  cp "$hooks/pre-commit-convert" .git/hooks/pre-commit
  local name
  for name in "${names[@]}"; do make_form form "$name"; done
  git add -A
  git commit -qm forms 2>/dev/null || fail "converting hook: refused plain forms"
  for name in "${names[@]}"; do
    starts_with_object "HEAD:$name" || fail "converting hook: $name committed binary"
    [ "$(head -c 6 -- "./$name")" = object ] || fail "converting hook: $name not converted"
  done
  [ -z "$(git status --porcelain)" ] || fail "converting hook: left $(git status --porcelain)"

  # A binary form committed past the hook, then renamed: converted on the way.
  make_form form legacy.dfm
  git add legacy.dfm && git commit -qm legacy --no-verify
  git mv legacy.dfm Renamed.DFM
  git commit -qm renamed 2>/dev/null || fail "converting hook: refused a renamed form"
  starts_with_object "HEAD:Renamed.DFM" || fail "converting hook: a renamed form committed binary"

  # Characters that code page 1252 cannot hold stop the commit, every time.
  make_form wide zh.dfm "$(printf '\344\270\255\346\226\207')"  # two Chinese characters
  cp zh.dfm "$scratch/zh.before"
  git add zh.dfm
  local try
  for try in 1 2; do
    git commit -qm lossy 2>/dev/null && fail "converting hook: a lossy form went through (try $try)"
    cmp -s zh.dfm "$scratch/zh.before" || fail "converting hook: a refused form was changed (try $try)"
    [ ! -e zh.bindfm ] || fail "converting hook: a refused form left a backup"
  done
  git config quillgate.codepage 936
  git commit -qm chinese 2>/dev/null || fail "converting hook: refused with code page 936"
  git show HEAD:zh.dfm | grep -q "Hint = '$(printf '\326\320\316\304')'" ||
    fail "converting hook: not in code page 936: $(git show HEAD:zh.dfm | od -c | head -3)"

  # A damaged form stops the commit and stays as it was.
  make_form damaged broken.DFM
  cp broken.DFM "$scratch/broken.before"
  git add broken.DFM
  git commit -qm broken 2>/dev/null && fail "converting hook: a damaged form went through"
  cmp -s broken.DFM "$scratch/broken.before" || fail "converting hook: a damaged form was changed"
  git rm -q --cached broken.DFM

  make_form form kept.bindfm
  git add kept.bindfm
  git commit -qm backup 2>/dev/null && fail "converting hook: a backup went through"
}

# --- the converting hook works on what is staged ---------------------------
# One line per object of a text form, with a change near each end, so that
# "git add -p" offers two hunks.
text_form() {  # PATH FIRST LAST
  {
    printf 'object Form1: TForm1\r\n  Caption = %s\r\n' "'$2'"
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do
      printf '  object Label%s: TLabel\r\n  end\r\n' "$i"
    done
    printf '  Hint = %s\r\nend\r\n' "'$3'"
  } > "$1"
}

caption_at() {  # REVISION:PATH: the first Caption's value
  git show "$1" | sed -n "s/^  Caption = '\(.*\)'\r\$/\1/p" | head -n 1
}

test_converting_hook_on_index() {
  new_repo staged
  cp "$hooks/pre-commit-convert" .git/hooks/pre-commit
  local err status

  # Staged binary, then converted in the work tree without staging again.
  make_form form converted.dfm One
  # Staged binary A, then the working copy replaced by another binary B.
  make_form form replaced.DFM A
  # Staged, then deleted from the work tree.
  make_form form deleted.dfm Gone
  # Staged with the executable bit, working copy as staged.
  make_form form $'run\nme.dfm' Exec
  chmod +x $'run\nme.dfm'
  # A text form, two changes, one of them staged with "git add -p".
  text_form partial.dfm Old Old
  git add partial.dfm && git commit -qm text
  text_form partial.dfm New New
  git add converted.dfm replaced.DFM deleted.dfm $'run\nme.dfm'
  printf 'y\nn\n' | git add -p partial.dfm > /dev/null
  quillgate-cli convert converted.dfm > /dev/null
  make_form form replaced.DFM B
  cp replaced.DFM "$scratch/replaced.before"
  rm deleted.dfm
  err=$(git commit -qm staged 2>&1)
  status=$?
  [ $status = 0 ] || fail "hook on the index: refused: $err"

  [ "$(caption_at HEAD:converted.dfm)" = One ] || fail "hook on the index: converted.dfm"
  [ "$(caption_at HEAD:replaced.DFM)" = A ] || fail "hook on the index: replaced.DFM is not A's text"
  [ "$(caption_at HEAD:deleted.dfm)" = Gone ] || fail "hook on the index: deleted.dfm"
  [ "$(caption_at HEAD:$'run\nme.dfm')" = Exec ] || fail "hook on the index: run/me.dfm"
  [ "$(git ls-files -s -- $'run\nme.dfm' | cut -c1-6)" = 100755 ] ||
    fail "hook on the index: the mode was not kept"
  [ "$(head -c 6 -- $'run\nme.dfm')" = object ] || fail "hook on the index: a working copy as staged was not converted"
  cmp -s replaced.DFM "$scratch/replaced.before" || fail "hook on the index: the unstaged B was touched"
  [ ! -e deleted.dfm ] || fail "hook on the index: the deleted working copy came back"
  grep -qF "replaced.DFM: the staged form was converted; its working copy differs" <<<"$err" ||
    fail "hook on the index: no line for replaced.DFM: $err"
  grep -qF "deleted.dfm: the staged form was converted; its working copy is deleted" <<<"$err" ||
    fail "hook on the index: no line for deleted.dfm: $err"
  [ "$(caption_at HEAD:partial.dfm)" = New ] || fail "hook on the index: the staged hunk"
  git show HEAD:partial.dfm | grep -q "Hint = 'Old'" || fail "hook on the index: an unstaged hunk was committed"
  grep -q "Hint = 'New'" partial.dfm || fail "hook on the index: the unstaged hunk is gone"
  # What is left unstaged is exactly what was never staged.
  local left
  left=$(git status --porcelain | sort | tr '\n' ' ')
  [ "$left" = " D deleted.dfm  M partial.dfm  M replaced.DFM " ] || fail "hook on the index: left $left"

  # A binary form renamed, its new working copy edited after staging.
  git rm -q --cached deleted.dfm
  git commit -qm cleanup --no-verify
  make_form form old.dfm Before
  git add old.dfm && git commit -qm old --no-verify
  git mv old.dfm New.DFM
  make_form form New.DFM After
  git commit -qm renamed 2>/dev/null || fail "hook on the index: refused a rename"
  [ "$(caption_at HEAD:New.DFM)" = Before ] || fail "hook on the index: the rename took the work tree"

  # "git commit FILE" commits from an index of its own.
  make_form form only.dfm Only
  git add only.dfm
  err=$(git commit -qm only only.dfm 2>&1) || fail "hook on the index: git commit FILE refused: $err"
  [ "$(caption_at HEAD:only.dfm)" = Only ] || fail "hook on the index: git commit FILE committed binary"
  grep -qF 'only.dfm: committed as text; "git add" it' <<<"$err" || fail "hook on the index: git commit FILE: $err"
  git add only.dfm

  # A code page that is none: two lines, no help text.
  git config quillgate.codepage utf8
  make_form form cp.dfm
  git add cp.dfm
  err=$(git commit -qm cp 2>&1) && fail "hook on the index: a bad code page went through"
  [ "$(wc -l <<<"$err")" -le 2 ] && grep -qF 'quillgate.codepage is "utf8"' <<<"$err" ||
    fail "hook on the index: bad code page: $err"
  git config --unset quillgate.codepage

  # A damaged form is no matter of code pages.
  make_form damaged damaged.dfm
  git add damaged.dfm
  err=$(git commit -qm damaged 2>&1) && fail "hook on the index: a damaged form went through"
  grep -qF "damaged.dfm: would not be converted" <<<"$err" || fail "hook on the index: damaged: $err"
  grep -q "quillgate.codepage N" <<<"$err" && fail "hook on the index: a damaged form asks for a code page: $err"
  git rm -q --cached damaged.dfm

  # Without quillgate-cli neither hook lets a form through, nor calls a
  # text form binary.
  local hook
  for hook in pre-commit-convert pre-commit-check; do
    cp "$hooks/$hook" .git/hooks/pre-commit
    printf 'object Form1: TForm1\r\nend\r\n' > "text-$hook.dfm"
    git add "text-$hook.dfm"
    err=$(PATH=/usr/bin:/bin git commit -qm nocli 2>&1) && fail "$hook without quillgate-cli: went through"
    grep -qF "quillgate-cli is not on the PATH" <<<"$err" || fail "$hook without quillgate-cli: $err"
    grep -qF "a binary form file" <<<"$err" && fail "$hook without quillgate-cli: $err"
    git rm -q --cached "text-$hook.dfm"
  done
}

# --- the diff driver on UTF-8 terminals -----------------------------------
test_diff_driver_locales() {
  new_repo locales
  "$hooks/use-textconv"
  local japanese=$'\xe6\x9c\x80\xe9\x81\xa9\xe5\x8c\x96\xe8\xa8\xad\xe5\xae\x9a'  # 最適化設定
  make_form wide -ja.dfm "$japanese"
  make_form cp932 ansi.dfm "$japanese"
  git add -A && git commit -qm binary
  # A conversion in code page 1252 loses every character: the diff shows it.
  quillgate-cli convert --codepage 1252 -- -ja.dfm > /dev/null 2>&1
  git add -- -ja.dfm && git commit -qm lossy

  local locale shown
  for locale in ja_JP.UTF-8 zh_CN.UTF-8 C.UTF-8 en_US.utf8; do
    shown=$(env -u LC_ALL LANG=$locale git show --no-color HEAD 2>&1)
    grep -qxF -e "-  Hint = '$japanese'" <<<"$shown" || fail "textconv under $locale: the binary side: $shown"
    grep -qxF -e "+  Hint = '?????'" <<<"$shown" || fail "textconv under $locale: the lossy side: $shown"
    [[ $shown != *$'\r'* ]] || fail "textconv under $locale: CR in the diff"
  done
  # Not UTF-8: the code page, with a line for what it cannot hold.
  shown=$(git show --no-color HEAD 2>&1)
  grep -q "^-\*\*\* quillgate-cli: 5 characters cannot be written in code page 1252" <<<"$shown" ||
    fail "textconv under C: no line for the lost characters: $shown"

  # 8-bit strings are read in the code page that git config names.
  shown=$(env -u LC_ALL LANG=C.UTF-8 git show --no-color HEAD~1 -- ansi.dfm 2>&1)
  grep -qxF -e "+  Caption = '$japanese'" <<<"$shown" && fail "textconv: code page 932 without being set"
  git config quillgate.codepage 932
  shown=$(env -u LC_ALL LANG=C.UTF-8 git show --no-color HEAD~1 -- ansi.dfm 2>&1)
  grep -qxF -e "+  Caption = '$japanese'" <<<"$shown" || fail "textconv: quillgate.codepage 932: $shown"
  # The files keep their CR LF.
  [ "$(sed -n 1p -- -ja.dfm | od -An -c | tr -d ' \n' | tail -c 4)" = '\r\n' ] ||
    fail "textconv: the converted file lost its CR LF"
}

# --- the hooks of the pre-commit framework ---------------------------------
test_pre_commit_framework() {
  local root
  root=$(cd "$hooks/.." && pwd)
  if ! command -v pre-commit > /dev/null 2>&1 || ! git -C "$root" rev-parse --git-dir > /dev/null 2>&1; then
    echo "skipped: the pre-commit framework (not installed, or the sources are no git tree)"
    return
  fi
  pre-commit validate-manifest "$root/.pre-commit-hooks.yaml" ||
    fail "pre-commit: .pre-commit-hooks.yaml is not a valid manifest"
  new_repo framework
  local name
  for name in "${names[@]}"; do make_form form "$name"; done
  make_form form Old.bindfm
  git add -A
  # try-repo takes the hooks as the sources hold them, committed or not.
  pre-commit try-repo "$root" quillgate-check --all-files > "$scratch/out" 2>&1 &&
    fail "pre-commit: quillgate-check passed binary forms: $(cat "$scratch/out")"
  grep -qF 'new\nline.dfm' "$scratch/out" || fail "pre-commit: quillgate-check did not name a form: $(cat "$scratch/out")"
  git rm -q --cached Old.bindfm && rm Old.bindfm
  pre-commit try-repo "$root" quillgate-convert --all-files > "$scratch/out" 2>&1 &&
    fail "pre-commit: quillgate-convert changed files but let the commit go"
  grep -qF 'files were modified by this hook' "$scratch/out" || fail "pre-commit: quillgate-convert: $(cat "$scratch/out")"
  for name in "${names[@]}"; do
    [ "$(head -c 6 -- "$name")" = "object" ] || fail "pre-commit: $name was not converted"
  done
  git add -A
  pre-commit try-repo "$root" quillgate-check --all-files > "$scratch/out" 2>&1 ||
    fail "pre-commit: quillgate-check refused text forms: $(cat "$scratch/out")"
}

test_diff_driver
test_diff_driver_locales
test_blocking_hook
test_converting_hook
test_converting_hook_on_index
test_pre_commit_framework
if [ $failures -gt 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "all git recipes passed"
