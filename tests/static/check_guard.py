#!/usr/bin/env python3
"""Reads the machine code of the 32-bit exception guard around the worker
call and checks what no run under Wine can show.

RtlUnwind of 32-bit Windows comes back to its caller with EBX, ESI and EDI
set to zero (it resumes a context it captured without them); Wine keeps
them. So after each call to RtlUnwind, on every path to the function's
return, nothing may read EBX, ESI or EDI (as an address or as a value)
before writing it again, and the function may not return with one of them
still unwritten: its caller relies on them too.

Usage: check_guard.py CC OBJDUMP OBJECT...   (the first object whose name
contains "guard_x86" is read; the others are ignored). CC assembles a few
small functions first, with and without the fault, to show that the check
tells them apart.
"""
import re
import os
import subprocess
import sys
import tempfile

CLOBBERED = ("ebx", "esi", "edi")
ALIAS = {"ebx": "ebx", "bx": "ebx", "bl": "ebx", "bh": "ebx",
         "esi": "esi", "si": "esi", "sil": "esi",
         "edi": "edi", "di": "edi", "dil": "edi"}
# Instructions that only write their last operand.
WRITE_ONLY = re.compile(r"^(mov[lwb]?|movz[bw][lw]?|movs[bw][lw]|movzx|movsx|lea[lw]?|pop[lw]?)$")
STRING_OP = re.compile(r"^(rep[a-z]*\s+)?(movs|stos|lods|cmps|scas|ins|outs)[bwld]?$")
CONDITIONAL = re.compile(r"^(j(?!mp)[a-z]+|loop[a-z]*)$")

INSN = re.compile(r"^\s*([0-9a-f]+):\t(?:[0-9a-f]{2} )+\s*\t(.*)$")
RELOC = re.compile(r"^\s*([0-9a-f]+): (\S+)\t(\S+)")
FUNC = re.compile(r"^([0-9a-f]+) <(.*)>:$")


def disassemble(objdump, path):
    """{function: [(address, mnemonic, operands, relocation symbol)]}"""
    out = subprocess.run([objdump, "-dr", path],
                         check=True, capture_output=True, text=True).stdout
    functions, current = {}, None
    for line in out.splitlines():
        m = FUNC.match(line)
        if m:
            current = functions.setdefault(m.group(2), [])
            continue
        m = INSN.match(line)
        if m and current is not None:
            text = m.group(2).split("#")[0].strip()
            parts = text.split(None, 1)
            if parts and parts[0] in ("rep", "repz", "repe", "repnz", "repne", "lock") and len(parts) > 1:
                head, _, rest = parts[1].partition(" ")
                parts = [parts[0] + " " + head] + ([rest] if rest else [])
            mnemonic = parts[0] if parts else ""
            operands = parts[1].strip() if len(parts) > 1 else ""
            current.append([int(m.group(1), 16), mnemonic, operands, None])
            continue
        m = RELOC.match(line)
        if m and current:
            current[-1][3] = m.group(3)
    return functions


def check_object(objdump, path):
    """[(function, faults)] for each call to RtlUnwind in the object."""
    functions = disassemble(objdump, path)
    return [(name, check_after(functions, name, i + 1))
            for name, code in functions.items() for i, insn in enumerate(code)
            if insn[1].startswith("call") and "RtlUnwind" in (insn[3] or insn[2])]


def split_operands(operands):
    parts, depth, cur = [], 0, ""
    for ch in operands:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur.strip())
    return parts


def registers(text):
    return {ALIAS[r] for r in re.findall(r"%([a-z0-9]+)", text) if r in ALIAS}


def reads_and_writes(mnemonic, operands):
    ops = split_operands(operands)
    reads, writes = set(), set()
    if STRING_OP.match(mnemonic) or mnemonic.startswith("pusha"):
        reads |= set(CLOBBERED)
    if mnemonic.startswith("cmpxchg8b"):
        reads.add("ebx")
    bare = lambda op: re.fullmatch(r"%e(bx|si|di)", op)
    if ops and (mnemonic.startswith(("xor", "sub")) and len(ops) == 2 and ops[0] == ops[1] and bare(ops[0])):
        return set(), registers(ops[0])
    if ops and WRITE_ONLY.match(mnemonic) and bare(ops[-1]):
        writes |= registers(ops[-1])
        for op in ops[:-1]:
            reads |= registers(op)
        return reads, writes
    for op in ops:
        reads |= registers(op)
    return reads, writes


def check_after(functions, name, start):
    """Faults on the paths from instruction index start of function name."""
    code = functions[name]
    index = {insn[0]: i for i, insn in enumerate(code)}
    faults, seen = [], set()
    work = [(start, frozenset(CLOBBERED))]
    while work:
        i, clobbered = work.pop()
        while True:
            if (i, clobbered) in seen:
                break
            seen.add((i, clobbered))
            if i >= len(code):
                faults.append("%s: runs off its end after RtlUnwind" % name)
                break
            addr, mnemonic, operands, _ = code[i]
            where = "%s+%#x: %s %s" % (name, addr, mnemonic, operands)
            if mnemonic.startswith("ret") or mnemonic.startswith("iret"):
                if clobbered:
                    faults.append("%s: returns with %s as RtlUnwind left it" % (where, ", ".join(sorted(clobbered))))
                break
            reads, writes = reads_and_writes(mnemonic, operands)
            bad = reads & clobbered
            if bad:
                faults.append("%s: uses %s after RtlUnwind" % (where, ", ".join(sorted(bad))))
            clobbered = frozenset(clobbered - writes)
            if mnemonic.startswith("jmp") or CONDITIONAL.match(mnemonic):
                m = re.match(r"^([0-9a-f]+)\s+<([^>+]+)", operands)
                if not m:
                    faults.append("%s: a jump the check cannot follow" % where)
                    break
                target, target_name = int(m.group(1), 16), m.group(2)
                if target_name != name or target not in index:
                    if clobbered:
                        faults.append("%s: leaves the function with %s as RtlUnwind left it"
                                      % (where, ", ".join(sorted(clobbered))))
                elif mnemonic.startswith("jmp"):
                    i = index[target]
                    continue
                else:
                    work.append((index[target], clobbered))
                if mnemonic.startswith("jmp"):
                    break
            i += 1
    return faults


# Small functions around a call to RtlUnwind, and whether the check must
# find a fault in them.
SAMPLES = [
    ("pointer kept in a callee-saved register", True, """
        push %ebx
        mov 8(%esp), %ebx
        call *__imp__RtlUnwind@16
        movl $0, 4(%ebx)
        pop %ebx
        ret"""),
    ("registers saved around the call", False, """
        push %ebx
        push %esi
        push %edi
        call *__imp__RtlUnwind@16
        pop %edi
        pop %esi
        pop %ebx
        ret"""),
    ("returns without restoring them", True, """
        call *__imp__RtlUnwind@16
        xor %eax, %eax
        ret"""),
    ("read on one branch only", True, """
        push %ebx
        push %esi
        push %edi
        call *__imp__RtlUnwind@16
        test %eax, %eax
        jne 1f
        mov (%esi), %eax
    1:  pop %edi
        pop %esi
        pop %ebx
        ret"""),
    ("string copy through ESI and EDI", True, """
        push %esi
        push %edi
        push %ebx
        call *__imp__RtlUnwind@16
        rep movsb
        pop %ebx
        pop %edi
        pop %esi
        ret"""),
]


def self_test(cc, objdump):
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        for what, faulty, body in SAMPLES:
            src = os.path.join(tmp, "sample.s")
            obj = os.path.join(tmp, "sample.o")
            with open(src, "w") as f:
                f.write("    .text\n    .globl _sample\n_sample:\n" + body + "\n")
            subprocess.run([cc, "-c", "-o", obj, src], check=True)
            found = [f for _, faults in check_object(objdump, obj) for f in faults]
            good = bool(found) == faulty
            print(("ok   " if good else "FAIL ") + "sample, %s: %s" % (what, "fault" if found else "no fault"))
            ok = ok and good
    return ok


def main():
    cc, objdump, objects = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not self_test(cc, objdump):
        return 1
    guard = [o for o in objects if "guard_x86" in o]
    if not guard:
        print("FAIL no object of the 32-bit guard among %s" % objects)
        return 1
    results = check_object(objdump, guard[0])
    if not results:
        print("FAIL %s calls no RtlUnwind: not the guard this check knows" % guard[0])
        return 1
    faults = []
    for name, found in results:
        print(("FAIL " if found else "ok   ") + "%s: EBX, ESI and EDI after RtlUnwind" % name)
        faults += found
    for f in faults:
        print("     " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
