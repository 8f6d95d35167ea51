#!/usr/bin/env python3
"""The planning and the judging half of fault_campaign.sh.

fault_check.py plan PHASE VARIANT TRACE MODE
    Reads the strace -f log of one clean run of PHASE (convert or restore)
    and prints the runs to make, one per line, tab-separated:
        PHASE VARIANT CALL N FAULT FOLDER
    FAULT is an errno name or KILL; FOLDER, when not "-", restricts the
    fault to the calls on that folder (strace -P). MODE is "default" (a
    bounded subset) or "full" (every call, every occurrence).

fault_check.py check SCRATCH
    Judges every run under SCRATCH/runs against the fixtures under
    SCRATCH/fixtures; prints one line per broken invariant and a closing
    "N passed, M failed"; exits 1 when some run failed.

strace counts the occurrences of an injected call per thread ("per
tracee"), so when=N hits the N-th call of every thread that makes N of
them. The program does its work on its main thread; helper threads flush
texts and folders and read a few system files. A run is therefore named
after the calls that were really hit, as the run's own strace log shows.
"""
import errno
import os
import re
import sys

STATS = {"newfstatat", "fstatat64", "lstat", "stat", "statx", "fstat", "lstat64", "stat64", "fstat64"}
RENAMES = {"renameat2", "renameat", "rename", "link", "linkat"}
UNLINKS = {"unlink", "unlinkat"}
FLUSHES = {"fsync", "fdatasync", "syncfs"}
OTHERS = {"openat", "read", "write", "close", "flock", "fchown", "fchmod", "getdents64"}
CALLS = STATS | RENAMES | UNLINKS | FLUSHES | OTHERS
# The calls glibc makes once the program's own code is about to start;
# everything before them on the main thread is the dynamic loader's.
STARTUP = {"set_tid_address", "set_robust_list", "rseq"}

# The errors tried beyond EIO: those a real file system gives for each kind
# of call, and those the known breaks were found with.
EXTRA_ERRORS = {
    "stat": ["ENOENT", "EACCES"],
    "rename": ["EEXIST", "ENOENT", "EACCES"],
    "unlink": ["EACCES", "EPERM", "ENOENT"],
    "openat": ["EACCES"],
    "write": ["ENOSPC"],
}
# The default run keeps those the known breaks were found with.
DEFAULT_EXTRA_ERRORS = {
    "rename": ["EEXIST"],
    "unlink": ["EACCES", "EPERM"],
}
REASONED_ERRORS = {"EIO", "EACCES", "EPERM", "ENOSPC"}
KILL_STATUS = 128 + 9
CRASH_SIGNALS = {4: "SIGILL", 6: "SIGABRT", 7: "SIGBUS", 8: "SIGFPE", 11: "SIGSEGV"}

HIDDEN_TAIL = re.compile(r"\.quillgate-[A-Za-z0-9]{6}$")
CALL_LINE = re.compile(r"^(\d+) +([a-z0-9_]+)\((.*)$")
RESUMED_LINE = re.compile(r"^(\d+) +<\.\.\. ([a-z0-9_]+) resumed>(.*)$")


def family(call):
    if call in STATS:
        return "stat"
    if call in RENAMES:
        return "rename"
    if call in UNLINKS:
        return "unlink"
    return call


def normalise(text):
    """A line with the random part of hidden names and addresses blanked."""
    text = re.sub(r"quillgate-[A-Za-z0-9]{6}", "quillgate-XXXXXX", text)
    return re.sub(r"0x[0-9a-f]+", "0x?", text)


def quoted_paths(args):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', args)


# --- planning --------------------------------------------------------------

def read_trace(path):
    """Per thread, in order: (call, args) of each call started, with the
    rest of a call that another thread's line interrupted joined to it."""
    threads, pending = {}, {}
    main = None
    for line in open(path, encoding="utf-8", errors="replace"):
        m = CALL_LINE.match(line)
        r = RESUMED_LINE.match(line)
        if m:
            tid, call, args = m.groups()
            if main is None:
                main = tid
            calls = threads.setdefault(tid, [])
            if "<unfinished ...>" in args:
                args = args.split(" <unfinished")[0]
                pending[tid] = len(calls)
            calls.append((call, args))
        elif r and r.group(1) in pending:
            tid, call, rest = r.groups()
            index = pending.pop(tid)
            threads[tid][index] = (call, threads[tid][index][1] + rest)
    return main, threads


def short(call_line):
    """unlink("tree/a/F05.bindfm") from a whole strace line."""
    head = call_line.split(" <unfinished")[0]
    head = re.split(r"\)\s+= ", head)[0].rstrip(")") + ")"
    head = re.sub(r"\{[^{}]*\}", "{...}", normalise(head))
    return head if len(head) <= 100 else head[:97] + "..."


def plan(phase, variant, trace, mode):
    main, threads = read_trace(trace)
    # Occurrence numbers count every call of a kind, the loader's included;
    # the loader's own calls are not tried.
    program_start = next(i for i, (call, _) in enumerate(threads[main]) if call in STARTUP)
    per_kind = {}   # call -> {tid: [(index in thread, args)]}
    for tid, calls in threads.items():
        for index, (call, args) in enumerate(calls):
            if call in CALLS:
                per_kind.setdefault(call, {}).setdefault(tid, []).append((index, args))
    main_interest = [(i, c, a) for i, (c, a) in enumerate(threads[main]) if c in CALLS]

    def before_deletion(index, args):
        """A stat of a backup or hidden text, or of a path renamed or deleted next."""
        paths = quoted_paths(args)
        if any(p.endswith(".bindfm") or HIDDEN_TAIL.search(p) for p in paths):
            return True
        following = [(c, a) for i, c, a in main_interest if i > index][:3]
        return any(family(c) in ("rename", "unlink") and set(quoted_paths(a)) & set(paths)
                   for c, a in following if paths)

    runs = []
    for call in sorted(per_kind):
        by_thread = per_kind[call]
        deepest = max(len(v) for v in by_thread.values())
        occurrences = []
        for n in range(1, deepest + 1):
            main_calls = by_thread.get(main, [])
            if n <= len(main_calls) and main_calls[n - 1][0] < program_start:
                continue  # would hit the loader
            hits = [v[n - 1] for v in by_thread.values() if len(v) >= n]
            occurrences.append((n, hits))
        fam = family(call)
        errors = ["EIO"] + (EXTRA_ERRORS if mode == "full" else DEFAULT_EXTRA_ERRORS).get(fam, [])
        critical = fam in ("rename", "unlink") or call in FLUSHES
        for position, (n, hits) in enumerate(occurrences):
            if mode == "full" or critical:
                faults = errors + ([] if variant == "clean" else ["KILL"])
            elif fam == "stat" and any(before_deletion(i, a) for i, a in hits
                                       if by_thread.get(main) and (i, a) in by_thread[main]):
                faults = ["EIO"] if variant == "clean" else ["EIO", "ENOENT"]
            elif variant == "clean":
                # Flushing a folder begins with opening it.
                faults = ["EIO"] if call == "openat" and any("O_DIRECTORY" in a for _, a in hits) else []
            elif call == "getdents64" or (call == "openat" and any(
                    HIDDEN_TAIL.search(p) for _, a in hits for p in quoted_paths(a))):
                faults = ["EIO"] + (["KILL"] if call == "openat" and phase == "convert" else [])
            elif position in sample(len(occurrences)):
                faults = ["EIO"]
            else:
                faults = []
            for fault in faults:
                runs.append((phase, variant, call, str(n), fault, "-"))
    # A folder's flush hit alone, whatever thread makes it.
    folders = {}
    for tid, calls in threads.items():
        for call, args in calls:
            if call == "openat" and "O_DIRECTORY" in args and "= " in args:
                fd = args.rsplit("= ", 1)[1].split()[0]
                folders[fd] = quoted_paths(args)[0]
            elif call == "fsync":
                fd = args.split(")")[0].split(" ")[0].rstrip(",")
                if fd in folders:
                    runs.append((phase, variant, "fsync", "1", "EIO", folders[fd]))
    seen = set()
    for run in runs:
        if run not in seen:
            seen.add(run)
            print("\t".join(run))


def sample(count):
    """The occurrences tried in the default run: the first, the last and a
    few spread between them."""
    if count <= 4:
        return set(range(count))
    return {0, count // 3, (2 * count) // 3, count - 1}


# --- judging ---------------------------------------------------------------

class Form:
    def __init__(self, rel, kind, fixtures):
        self.rel = rel                        # a/F05.DFM, below the tree
        self.kind = kind                      # plain, lossy, damaged, text
        self.folder, self.name = os.path.split(rel)
        self.stem = self.name.rsplit(".", 1)[0]
        self.orig = open(os.path.join(fixtures, "original", rel), "rb").read()
        expected = os.path.join(fixtures, "expected", rel)
        self.text = open(expected, "rb").read() if os.path.exists(expected) else None

    def shown(self, what=None):
        return "/".join(p for p in ("tree", self.folder, what or self.name) if p)

    @property
    def backup(self):
        return self.stem + ".bindfm"

    def is_hidden(self, entry):
        return entry.startswith("." + self.name + ".quillgate-") and HIDDEN_TAIL.search(entry)

    def describe(self, content):
        if content is None:
            return "nothing"
        if content == self.orig:
            return "the binary form"
        if self.text is not None and content == self.text:
            return "its text"
        if content == b"":
            return "an empty file"
        if self.text is not None and self.text.startswith(content):
            return "a partial text (%d of %d bytes)" % (len(content), len(self.text))
        return "%d bytes of something else" % len(content)


class State:
    """What a tree holds: per form its name, backup and hidden texts, and
    anything else found."""

    def __init__(self, root, forms, folders):
        self.name, self.backup, self.hidden = {}, {}, {}
        self.strays = []
        for folder in folders:
            path = os.path.join(root, folder)
            entries = sorted(os.listdir(path)) if os.path.isdir(path) else []
            mine = [f for f in forms if f.folder == folder]
            known = set()
            for f in mine:
                self.name[f.rel] = read(path, f.name)
                self.backup[f.rel] = read(path, f.backup)
                self.hidden[f.rel] = [e for e in entries if f.is_hidden(e)]
                known |= {f.name, f.backup, *self.hidden[f.rel]}
            subfolders = {os.path.basename(g) for g in folders if g and os.path.dirname(g) == folder}
            for entry in entries:
                if entry in known or entry in subfolders:
                    continue
                shown = "/".join(p for p in ("tree", folder, entry) if p)
                twin = next((f for f in mine if entry.lower() == f.name.lower()
                             or entry.lower() == f.backup.lower()
                             or (entry.lower().startswith("." + f.name.lower() + ".quillgate-"))), None)
                if twin:
                    self.strays.append("%s: %s in another letter case" % (shown, twin.shown()))
                else:
                    self.strays.append("%s: a file nobody made" % shown)

    def stays(self, forms):
        left = []
        for f in forms:
            if self.backup[f.rel] is not None:
                left.append(f.shown(f.backup))
            left += [f.shown(h) for h in self.hidden[f.rel]]
        return left


def read(folder, name):
    path = os.path.join(folder, name)
    if not os.path.lexists(path):
        return None
    try:
        return open(path, "rb").read()
    except OSError as error:
        return ("unreadable: %s" % error).encode()


def lines_of(path):
    if not os.path.exists(path):
        return []
    return [l for l in open(path, encoding="utf-8", errors="replace").read().splitlines() if l.strip()]


def names_exactly(path, lines):
    pattern = re.compile(r"(^|[\s'\"(])" + re.escape(path) + r"($|[\s:;,.'\")])")
    return any(pattern.search(l) for l in lines)


def named(path, lines):
    """Whether some line names PATH, or a folder above it (a folder that
    could not be searched stands for what it holds)."""
    head = path
    while True:
        if names_exactly(head, lines):
            return True
        if "/" not in head:
            return False
        head = head.rsplit("/", 1)[0]


def counts(line):
    found = re.findall(r"(\d+) ([a-z][a-z ]*[a-z])(?: \([^)]*\))?(?:,|$)", line)
    return {label: int(n) for n, label in found}


def strerror(name):
    return os.strerror(getattr(errno, name))


class Run:
    def __init__(self, folder):
        self.folder = folder
        fields = open(os.path.join(folder, "injection")).read().rstrip("\n").split("\t")
        self.phase, self.variant, self.call, self.n, self.fault, self.only = fields
        self.status1 = int(open(os.path.join(folder, "status1")).read())
        self.status2 = int(open(os.path.join(folder, "status2")).read())
        self.hits, self.killed = self.read_hits() if self.fault != "none" else ([], False)

    def read_hits(self):
        pending, hits, killed = {}, [], False
        for line in lines_of(os.path.join(self.folder, "inject.log")):
            m = CALL_LINE.match(line)
            r = RESUMED_LINE.match(line)
            if m:
                tid, call, rest = m.groups()
                start = call + "(" + rest
                if "<unfinished ...>" in rest:
                    pending[tid] = start.split(" <unfinished")[0]
                    continue
            elif r:
                tid, call, rest = r.groups()
                start = pending.pop(tid, call + "(") + rest
            else:
                if "killed by SIGKILL" in line:
                    killed = True
                continue
            if "(INJECTED)" in start or start.rstrip().endswith("= ?"):
                hits.append(short(start))
        for start in pending.values():
            if killed:
                hits.append(short(start))
        if self.fault == "KILL":
            hits = hits[:1] if killed else []
        return hits, killed and self.status1 == KILL_STATUS

    def label(self):
        if self.fault == "none":
            return "%s[%s] without a fault" % (self.phase, self.variant)
        fault = "SIGKILL" if self.fault == "KILL" else self.fault
        where = "" if self.only == "-" else " on " + self.only
        if not self.hits:
            hit = "not reached"
        elif len(self.hits) == 1:
            hit = self.hits[0]
        else:
            hit = "%d threads hit: %s" % (len(self.hits), "; ".join(self.hits))
        injection = "%s:%s:when=%s" % (self.call, "signal=SIGKILL" if self.fault == "KILL"
                                  else "error=" + self.fault, self.n)
        return "%s[%s] %s#%s %s%s (-e inject=%s%s) [%s]" % (
            self.phase, self.variant, self.call, self.n, fault, where, injection,
            "" if self.only == "-" else " -P " + self.only, hit)


def status_problem(status, what):
    if status == 124:
        return "%s hung (stopped after the time limit)" % what
    if status > 128 and status - 128 in CRASH_SIGNALS:
        return "%s crashed (%s)" % (what, CRASH_SIGNALS[status - 128])
    if status not in (0, 1, 2):
        return "%s ended with status %d" % (what, status)
    return None


class Judge:
    def __init__(self, scratch):
        self.scratch = scratch
        self.fixtures = {}
        for variant in sorted(os.listdir(os.path.join(scratch, "fixtures"))):
            base = os.path.join(scratch, "fixtures", variant)
            if not os.path.isdir(base):
                continue
            forms = []
            for row in lines_of(os.path.join(base, "forms")):
                rel, kind = row.split("\t")
                forms.append(Form(rel, kind, base))
            folders = sorted({""} | {os.path.dirname(f.rel) for f in forms}
                             | {d for f in forms for d in parents(f.rel)})
            self.fixtures[variant] = {
                "forms": forms, "folders": folders, "base": base,
                "convert.err": {normalise(l) for l in lines_of(os.path.join(base, "convert.err"))},
                "restore.err": {normalise(l) for l in lines_of(os.path.join(base, "restore.err"))},
            }
        probe = lines_of(os.path.join(scratch, "fixtures", "folder.err"))
        self.folder_line = next((l.split(": ", 2)[2] for l in probe
                                 if l.startswith("quillgate-cli: tree: ")), None)

    # Each judge returns the broken invariants as lines.

    def forms_in_place(self, fx, state, stage, killed):
        """Every form's name holds its binary form or its whole text, in its
        own letter case; a backup holds the binary form."""
        problems = []
        for f in fx["forms"]:
            content = state.name[f.rel]
            backup = state.backup[f.rel]
            if f.kind == "text" and content != f.orig:
                problems.append("%s: the text form was changed: it holds %s" % (f.shown(), f.describe(content)))
            elif content is None:
                if not (killed and backup == f.orig):
                    problems.append("%s is gone%s" % (f.shown(), "; %s holds the binary form" % f.shown(f.backup)
                                                      if backup == f.orig else ""))
            elif content != f.orig and content != f.text:
                problems.append("%s holds %s" % (f.shown(), f.describe(content)))
            if backup is not None and backup != f.orig:
                problems.append("%s holds %s, not the binary form" % (f.shown(f.backup), f.describe(backup)))
        problems += state.strays
        return ["%s: %s" % (stage, p) for p in problems]

    def judge_convert(self, run, fx, state, out, err):
        stage = "after convert"
        killed = run.killed
        problems = self.forms_in_place(fx, state, stage, killed)
        if killed:
            return problems
        if any(h.startswith("write(2,") for h in run.hits):
            # The line that failed cannot be asked for.
            return problems + ["%s: %s" % (stage, w) for w in [status_problem(run.status1, "convert")] if w]
        what = status_problem(run.status1, "convert")
        if what:
            return problems + ["%s: %s" % (stage, what)]
        unclean = []
        for f in fx["forms"]:
            if f.kind == "text":
                continue
            content, backup, hidden = state.name[f.rel], state.backup[f.rel], state.hidden[f.rel]
            for h in hidden:
                if not named(f.shown(h), err):
                    problems.append("%s: %s is left without a line naming it" % (stage, f.shown(h)))
            if backup is not None and not named(f.shown(f.backup), err):
                problems.append("%s: %s is kept without a line naming it" % (stage, f.shown(f.backup)))
            if content == f.orig and not named(f.shown(), err):
                problems.append("%s: %s is left binary without a line naming it" % (stage, f.shown()))
            if content != f.text or backup is not None or hidden:
                unclean.append(f)
        new_lines = [l for l in err if normalise(l) not in fx["convert.err"]]
        if run.status1 == 0:
            if unclean:
                problems.append("%s: exit status 0 while %s" % (stage, "; ".join(
                    self.outcome(f, state) for f in unclean)))
            if new_lines:
                problems.append("%s: exit status 0 after %d line%s such as \"%s\"" % (
                    stage, len(new_lines), "" if len(new_lines) == 1 else "s", new_lines[0]))
        elif not err:
            problems.append("%s: exit status %d without a line" % (stage, run.status1))
        summary = counts(out[-1]) if out else {}
        if summary and run.status1 != 2:
            # A form below a folder that could not be searched (or not to
            # its end) counts as found when it was named or touched.
            found = [f for f in fx["forms"] if names_exactly(f.shown(), err)
                     or not any(names_exactly(folder, err) for folder in above(f.shown()))
                     or state.name[f.rel] != f.orig or state.backup[f.rel] is not None or state.hidden[f.rel]]
            done = [f for f in found if f.kind != "text" and f not in unclean]
            if summary.get("converted", 0) > len(done):
                problems.append("%s: the counts \"%s\" give %d converted, but %d %s converted with nothing left: %s" % (
                    stage, out[-1], summary["converted"], len(done), "was" if len(done) == 1 else "were",
                    "; ".join(self.outcome(f, state) for f in unclean if f in found)))
            if sum(summary.values()) < len(found):
                problems.append("%s: the counts \"%s\" add up to %d, but %d forms were found" % (
                    stage, out[-1], sum(summary.values()), len(found)))
        problems += self.reasons(run, fx["convert.err"], err, stage)
        return problems

    def outcome(self, f, state):
        parts = ["%s holds %s" % (f.shown(), f.describe(state.name[f.rel]))]
        if state.backup[f.rel] is not None:
            parts.append("%s stays" % f.shown(f.backup))
        parts += ["%s stays" % f.shown(h) for h in state.hidden[f.rel]]
        return ", ".join(parts)

    def reasons(self, run, baseline, err, stage):
        """A line caused by an injected error that a file system really gives
        for that call ends with the system's reason."""
        if run.fault not in REASONED_ERRORS or not run.hits:
            return []
        reason = strerror(run.fault)
        return ["%s: the line \"%s\" does not give the reason \"%s\"" % (stage, l, reason) for l in err
                if normalise(l) not in baseline and re.search(r"(^|\s)tree[/:]", l) and reason not in l]

    def judge_restore(self, fx, state, status, out, err, stage, killed=False, run=None):
        problems = self.forms_in_place(fx, state, stage, killed)
        if killed:
            return problems
        what = status_problem(status, "restore")
        if what:
            return problems + ["%s: %s" % (stage, what)]
        if run is not None and any(h.startswith("write(2,") for h in run.hits):
            return problems  # the line that failed cannot be asked for
        stays = state.stays(fx["forms"])
        success = bool(out) and re.match(r"^\d+ restored, 0 not restored(, \d+ hidden texts? removed)?$", out[-1])
        if stays and (status == 0 or success):
            problems.append("%s: %s while %s stay%s" % (
                stage, "exit status %d and \"%s\"" % (status, out[-1]) if out else "exit status %d" % status,
                ", ".join(stays), "s" if len(stays) == 1 else ""))
        if status != 0:
            for left in stays:
                if not named(left, err):
                    problems.append("%s: %s stays without a line naming it" % (stage, left))
            if not err:
                problems.append("%s: exit status %d without a line" % (stage, status))
        if run is not None:
            problems += self.reasons(run, fx["restore.err"], err, stage)
            if run.call == "getdents64" and run.hits and self.folder_line:
                expected = self.folder_line.replace(strerror("EIO"), strerror(run.fault))
                for l in err:
                    m = re.match(r"^quillgate-cli: (tree(?:/[^:]*)?): (.*)$", l)
                    if m and m.group(1)[5:] in fx["folders"] + [""] and m.group(2) != expected:
                        problems.append("%s: \"%s\" where convert says \"quillgate-cli: %s: %s\"" % (
                            stage, l, m.group(1), expected))
        return problems

    def judge(self, run):
        fx = self.fixtures[run.variant]
        d = run.folder
        state1 = State(os.path.join(d, "after1"), fx["forms"], fx["folders"])
        state2 = State(os.path.join(d, "tree"), fx["forms"], fx["folders"])
        out1, err1 = lines_of(os.path.join(d, "out1")), lines_of(os.path.join(d, "err1"))
        out2, err2 = lines_of(os.path.join(d, "out2")), lines_of(os.path.join(d, "err2"))
        if run.phase == "convert":
            problems = self.judge_convert(run, fx, state1, out1, err1)
            problems += self.judge_restore(fx, state2, run.status2, out2, err2, "after restore")
        else:
            first = "after restore" if run.fault == "none" else "after the faulted restore"
            problems = self.judge_restore(fx, state1, run.status1, out1, err1, first,
                                          killed=run.killed, run=run)
            problems += self.judge_restore(fx, state2, run.status2, out2, err2, "after a second restore")
        # A restore that nothing disturbs mends whatever the run left.
        stage = "after a second restore" if run.phase == "restore" else "after restore"
        left = state2.stays(fx["forms"])
        if (run.status2 != 0 or left) and not any(p.startswith(stage + ":") for p in problems):
            problems.append("%s: exit status %d; %s" % (
                stage, run.status2, ", ".join(left) + " stay" if left else "nothing stays"))
        return problems


def above(path):
    """tree/a/sub/deep.dfm -> tree/a/sub, tree/a, tree"""
    while "/" in path:
        path = path.rsplit("/", 1)[0]
        yield path


def parents(rel):
    head = os.path.dirname(rel)
    while head:
        yield head
        head = os.path.dirname(head)


def check(scratch):
    judge = Judge(scratch)
    runs_dir = os.path.join(scratch, "runs")
    passed = failed = unreached = 0
    for name in sorted(os.listdir(runs_dir)):
        run = Run(os.path.join(runs_dir, name))
        if not run.hits and run.fault != "none":
            unreached += 1
        problems = judge.judge(run)
        if problems:
            failed += 1
            for p in problems:
                print("FAIL %s %s: %s" % (name, run.label(), p))
        else:
            passed += 1
    if unreached:
        print("(%d runs never reached the call they were to fault; judged as plain runs)" % unreached)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "plan":
        plan(*sys.argv[2:])
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        return check(sys.argv[2])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
