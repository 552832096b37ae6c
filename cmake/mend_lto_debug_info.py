#!/usr/bin/env python3
"""Mends two things in the linked image's DWARF that GDB otherwise gets wrong. Only the
debug sections change, in place, so the code and data that go into Flash/EE stay byte for
byte what the link made.

1. The source file of each function. The link-time optimisation generates the code in one
   unit of its own ("<artificial>") whose functions refer, through DW_AT_abstract_origin, to
   their descriptions in the units that were compiled from the sources. The file number of
   such a description (DW_AT_decl_file) counts in its own unit's file table, but GDB reads
   it against the table of the unit that holds the code, and files the function under an
   unrelated source (`info functions` put SetMode under display/lcd_driver.inc). Each such
   function gets a DW_AT_decl_file of its own, numbered in the table of the unit that holds
   it. Its DW_AT_high_pc (the function's size, a four-byte constant) becomes a two-byte one
   and the file number takes the two bytes freed, so no DIE moves; only the abbreviations
   grow by the new entries.

2. The outermost frame. The start-up code enters the function named by --outermost with a
   BX and no return address, so nothing is below it; its call frame information says
   where it saved lr, and GDB unwinds into whatever lr held at reset (a bogus
   "0x00000000 in ?? ()" frame). Its return address is marked undefined, the DWARF way of
   saying "outermost frame", from its first instruction on.

usage: mend_lto_debug_info.py ELF --objcopy OBJCOPY [--outermost SYMBOL]
Exits non-zero, naming what it could not mend, when a function stays misfiled.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

DW_TAG_subprogram = 0x2E
DW_AT_name = 0x03
DW_AT_stmt_list = 0x10
DW_AT_low_pc = 0x11
DW_AT_high_pc = 0x12
DW_AT_producer = 0x25
DW_AT_comp_dir = 0x1B
DW_AT_abstract_origin = 0x31
DW_AT_decl_file = 0x3A
DW_AT_specification = 0x47

FORM_DATA = {1: 0x0B, 2: 0x05, 4: 0x06, 8: 0x07}  # DW_FORM_data1/2/4/8 by size
ARM_LR = 14
DW_CFA_undefined = 0x07
DW_CFA_offset = 0x80
DW_CFA_nop = 0x00


def leb128(data, pos, signed):
    value = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            if signed and byte & 0x40:
                value -= 1 << shift
            return value, pos


def uleb(data, pos):
    return leb128(data, pos, False)


def sleb(data, pos):
    return leb128(data, pos, True)


def encode_uleb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def cstring(data, pos):
    end = data.index(b"\0", pos)
    return data[pos:end].decode("utf-8", "replace"), end + 1


class Elf:
    """The sections of a 32-bit little-endian ELF file, by name."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x7fELF" or self.data[4] != 1 or self.data[5] != 1:
            sys.exit("%s: not a 32-bit little-endian ELF file" % path)
        shoff, = struct.unpack_from("<I", self.data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", self.data, 0x2E)
        headers = [struct.unpack_from("<IIIIIIIIII", self.data, shoff + i * shentsize)
                   for i in range(shnum)]
        names = headers[shstrndx]
        self.sections = {}
        for h in headers:
            name, _ = cstring(self.data, names[4] + h[0])
            self.sections[name] = (h[1], h[4], h[5], h[6])  # type, offset, size, link

    def section(self, name):
        if name not in self.sections:
            return b""
        _, offset, size, _ = self.sections[name]
        return self.data[offset:offset + size]

    def symbol(self, wanted):
        symtab = self.section(".symtab")
        link = self.sections[".symtab"][3]
        strtab_name = [n for n, s in self.sections.items() if s[0] == 3 and
                       list(self.sections).index(n) == link]
        strtab = self.section(strtab_name[0]) if strtab_name else self.section(".strtab")
        for pos in range(0, len(symtab), 16):
            name, value, _, _, _, _ = struct.unpack_from("<IIIBBH", symtab, pos)
            if cstring(strtab, name)[0] == wanted:
                return value
        return None


class Dwarf:
    """Just enough of DWARF 2 to 5 to walk every DIE and to read the line tables' files."""

    def __init__(self, elf):
        self.info = bytearray(elf.section(".debug_info"))
        self.abbrev = elf.section(".debug_abbrev")
        self.line = elf.section(".debug_line")
        self.str = elf.section(".debug_str")
        self.line_str = elf.section(".debug_line_str")
        self.units = []
        self.dies = {}
        pos = 0
        while pos < len(self.info):
            self.units.append(self.read_unit(pos))
            pos = self.units[-1]["end"]

    def read_abbrevs(self, offset):
        table = {}
        pos = offset
        while True:
            code, pos = uleb(self.abbrev, pos)
            if code == 0:
                return table, pos - 1  # the position of the table's terminating 0
            tag, pos = uleb(self.abbrev, pos)
            children = self.abbrev[pos]
            pos += 1
            attrs = []
            while True:
                name, pos = uleb(self.abbrev, pos)
                form, pos = uleb(self.abbrev, pos)
                if name == 0 and form == 0:
                    break
                const = None
                if form == 0x21:  # DW_FORM_implicit_const
                    const, pos = sleb(self.abbrev, pos)
                attrs.append((name, form, const))
            table[code] = (tag, children, attrs)

    def read_unit(self, start):
        length, version = struct.unpack_from("<IH", self.info, start)
        if length >= 0xFFFFFFF0:
            sys.exit("64-bit DWARF is not expected here")
        end = start + 4 + length
        if version >= 5:
            _, address_size, abbrev_offset = struct.unpack_from("<BBI", self.info, start + 6)
            abbrev_field = start + 8
            pos = start + 12
        else:
            abbrev_offset, address_size = struct.unpack_from("<IB", self.info, start + 6)
            abbrev_field = start + 6
            pos = start + 11
        abbrevs, abbrev_end = self.read_abbrevs(abbrev_offset)
        unit = {"start": start, "end": end, "version": version, "address_size": address_size,
                "abbrev_offset": abbrev_offset, "abbrev_field": abbrev_field,
                "abbrevs": abbrevs, "abbrev_end": abbrev_end, "dies": []}
        depth = 0
        while pos < end:
            die_offset = pos
            code, pos = uleb(self.info, pos)
            if code == 0:
                depth -= 1
                continue
            tag, children, specs = abbrevs[code]
            attrs = []
            for name, form, const in specs:
                value_pos = pos
                value, pos = self.read_form(form, pos, unit, const)
                attrs.append((name, form, value, value_pos, pos - value_pos))
            die = {"offset": die_offset, "code": code, "code_size": len(encode_uleb(code)),
                   "tag": tag, "children": children, "attrs": attrs, "unit": unit,
                   "depth": depth}
            unit["dies"].append(die)
            self.dies[die_offset] = die
            if children:
                depth += 1
        root = unit["dies"][0]
        unit["root"] = root
        return unit

    def read_form(self, form, pos, unit, const):
        d = self.info
        size = unit["address_size"]
        fixed = {0x01: size, 0x05: 2, 0x06: 4, 0x07: 8, 0x0B: 1, 0x0C: 1, 0x0E: 4, 0x10: 4,
                 0x11: 1, 0x12: 2, 0x13: 4, 0x14: 8, 0x17: 4, 0x1C: 4, 0x1D: 4, 0x1E: 16,
                 0x1F: 4, 0x20: 8, 0x24: 8, 0x25: 1, 0x26: 2, 0x27: 3, 0x28: 4, 0x29: 1,
                 0x2A: 2, 0x2B: 3, 0x2C: 4, 0x1F20: 4, 0x1F21: 4}
        if unit["version"] == 2 and form == 0x10:
            fixed[0x10] = size
        if form in fixed:
            n = fixed[form]
            return int.from_bytes(d[pos:pos + n], "little"), pos + n
        if form in (0x0F, 0x15, 0x1A, 0x1B, 0x22, 0x23):  # udata, ref_udata, the x forms
            return uleb(d, pos)
        if form == 0x0D:
            return sleb(d, pos)
        if form == 0x08:
            return cstring(d, pos)
        if form in (0x09, 0x18):  # block, exprloc
            n, pos = uleb(d, pos)
            return bytes(d[pos:pos + n]), pos + n
        if form in (0x0A, 0x03, 0x04):
            width = {0x0A: 1, 0x03: 2, 0x04: 4}[form]
            n = int.from_bytes(d[pos:pos + width], "little")
            return bytes(d[pos + width:pos + width + n]), pos + width + n
        if form == 0x19:  # flag_present
            return 1, pos
        if form == 0x21:  # implicit_const
            return const, pos
        if form == 0x16:  # indirect
            real, pos = uleb(d, pos)
            return self.read_form(real, pos, unit, const)
        sys.exit("unknown DWARF form 0x%x" % form)

    def attr(self, die, name):
        for a in die["attrs"]:
            if a[0] == name:
                return a
        return None

    def string(self, die, name):
        a = self.attr(die, name)
        if a is None:
            return None
        if a[1] == 0x08:
            return a[2]
        table = self.line_str if a[1] == 0x1F else self.str
        return cstring(table, a[2])[0]

    def reference(self, die, name):
        a = self.attr(die, name)
        if a is None:
            return None
        if a[1] in (0x10,):
            return self.dies.get(a[2])
        if a[1] in (0x11, 0x12, 0x13, 0x14, 0x15):
            return self.dies.get(die["unit"]["start"] + a[2])
        return None

    def files(self, unit):
        """The unit's line table files as absolute paths, by their number."""
        if "files" in unit:
            return unit["files"]
        root = unit["root"]
        comp_dir = self.string(root, DW_AT_comp_dir) or ""
        stmt = self.attr(root, DW_AT_stmt_list)
        unit["files"] = {}
        if stmt is not None:
            unit["files"] = self.read_line_files(stmt[2], comp_dir)
        return unit["files"]

    def read_line_files(self, offset, comp_dir):
        d = self.line
        version, = struct.unpack_from("<H", d, offset + 4)
        pos = offset + 6
        if version >= 5:
            address_size = d[pos]
            pos += 2 + 4  # address and segment selector sizes, header length
            pos += 6  # instruction length, ops, is_stmt, line base and range, opcode base
            opcode_base = d[pos - 1]
            pos += opcode_base - 1

            def entries(pos):
                formats = []
                count = d[pos]
                pos += 1
                for _ in range(count):
                    kind, pos = uleb(d, pos)
                    form, pos = uleb(d, pos)
                    formats.append((kind, form))
                n, pos = uleb(d, pos)
                out = []
                fake = {"address_size": address_size, "version": 5}
                for _ in range(n):
                    entry = {}
                    for kind, form in formats:
                        saved = self.info
                        self.info = d
                        value, pos = self.read_form(form, pos, fake, None)
                        self.info = saved
                        if kind == 1 and form == 0x1F:
                            value = cstring(self.line_str, value)[0]
                        elif kind == 1 and form == 0x0E:
                            value = cstring(self.str, value)[0]
                        entry[kind] = value
                    out.append(entry)
                return out, pos

            dirs, pos = entries(pos)
            files, pos = entries(pos)
            dir_paths = [os.path.join(comp_dir, e.get(1, "")) for e in dirs]
            return {i: os.path.normpath(os.path.join(dir_paths[e.get(2, 0)], e[1]))
                    for i, e in enumerate(files)}
        pos += 4  # header length
        pos += 6 if version >= 4 else 5
        opcode_base = d[pos - 1]
        pos += opcode_base - 1
        dirs = [comp_dir]
        while d[pos] != 0:
            name, pos = cstring(d, pos)
            dirs.append(os.path.join(comp_dir, name))
        pos += 1
        files = {}
        number = 1
        while d[pos] != 0:
            name, pos = cstring(d, pos)
            directory, pos = uleb(d, pos)
            _, pos = uleb(d, pos)
            _, pos = uleb(d, pos)
            files[number] = os.path.normpath(os.path.join(dirs[directory], name))
            number += 1
        return files


def declared_in(dwarf, die):
    """The source of a function's description, following its origin across units."""
    seen = set()
    while die is not None and die["offset"] not in seen:
        seen.add(die["offset"])
        a = dwarf.attr(die, DW_AT_decl_file)
        if a is not None:
            return dwarf.files(die["unit"]).get(a[2])
        die = (dwarf.reference(die, DW_AT_abstract_origin) or
               dwarf.reference(die, DW_AT_specification))
    return None


def mend_decl_files(dwarf):
    """Returns the new .debug_abbrev, with .debug_info mended in place, and what failed."""
    failures = []
    additions = {}  # abbrev table end -> list of (new code, encoded declaration)
    for unit in dwarf.units:
        producer = dwarf.string(unit["root"], DW_AT_producer) or ""
        if not producer.startswith("GNU GIMPLE"):
            continue
        files = dwarf.files(unit)
        numbers = {path: n for n, path in files.items()}
        next_code = max(unit["abbrevs"]) + 1
        new_codes = {}
        for die in unit["dies"]:
            if die["tag"] != DW_TAG_subprogram or dwarf.attr(die, DW_AT_low_pc) is None:
                continue
            if dwarf.attr(die, DW_AT_decl_file) is not None:
                continue
            origin = dwarf.reference(die, DW_AT_abstract_origin)
            if origin is None:
                continue
            name = (dwarf.string(origin, 0x6E) or dwarf.string(origin, DW_AT_name) or
                    hex(die["offset"]))
            path = declared_in(dwarf, origin)
            if path is None:
                continue
            if path not in numbers:
                failures.append("%s: %s is not in the code's file table" % (name, path))
                continue
            # DW_AT_high_pc, the function's size, as two bytes in place of four, and the
            # file number in the two bytes freed.
            spare = None
            for i, (attr, form, value, pos, size) in enumerate(die["attrs"]):
                if attr == DW_AT_high_pc and form == FORM_DATA[4] and value < 0x10000:
                    spare = i
            if spare is None:
                failures.append("%s: its size is not a four-byte constant below 64 KB" % name)
                continue
            _, _, size_value, pos, _ = die["attrs"][spare]
            key = (die["code"], spare)
            if key not in new_codes:
                code = next_code
                next_code += 1
                if len(encode_uleb(code)) != die["code_size"]:
                    failures.append("%s: no abbreviation code of the same size left" % name)
                    continue
                tag, children, specs = unit["abbrevs"][die["code"]]
                specs = list(specs)
                specs[spare:spare + 1] = [(DW_AT_high_pc, FORM_DATA[2], None),
                                          (DW_AT_decl_file, FORM_DATA[2], None)]
                declaration = encode_uleb(code) + encode_uleb(tag) + bytes([children])
                for attr, form, const in specs:
                    declaration += encode_uleb(attr) + encode_uleb(form)
                    if form == 0x21:
                        sys.exit("implicit constants are not expected in the code's unit")
                declaration += b"\0\0"
                additions.setdefault(unit["abbrev_end"], []).append(declaration)
                new_codes[key] = code
            code = new_codes[key]
            dwarf.info[die["offset"]:die["offset"] + die["code_size"]] = encode_uleb(code)
            dwarf.info[pos:pos + 4] = (size_value.to_bytes(2, "little") +
                                       numbers[path].to_bytes(2, "little"))
    # The new declarations go before the end of their table; the tables after it move.
    abbrev = bytearray(dwarf.abbrev)
    for end in sorted(additions, reverse=True):
        inserted = b"".join(additions[end])
        abbrev[end:end] = inserted
        for unit in dwarf.units:
            if unit["abbrev_offset"] > end:
                field = unit["abbrev_field"]
                struct.pack_into("<I", dwarf.info, field, unit["abbrev_offset"] + len(inserted))
    return bytes(abbrev), failures


def mend_outermost(frame, address):
    """Marks lr undefined in the frame description of the function at address."""
    frame = bytearray(frame)
    pos = 0
    while pos < len(frame):
        length, cie_id = struct.unpack_from("<II", frame, pos)
        end = pos + 4 + length
        if cie_id != 0xFFFFFFFF:
            start, _ = struct.unpack_from("<II", frame, pos + 8)
            if start == address:
                return mend_fde(frame, pos + 16, end)
        pos = end
    return None


def mend_fde(frame, begin, end):
    program = bytes(frame[begin:end])
    out = bytearray([DW_CFA_undefined, ARM_LR])
    pos = 0
    operands = {0x01: "a", 0x02: "1", 0x03: "2", 0x04: "4", 0x05: "uu", 0x06: "u", 0x07: "u",
                0x08: "u", 0x09: "uu", 0x0A: "", 0x0B: "", 0x0C: "uu", 0x0D: "u", 0x0E: "u",
                0x0F: "b", 0x10: "ub", 0x11: "us", 0x12: "us", 0x13: "s", 0x14: "uu",
                0x15: "us", 0x16: "ub", 0x2E: "u", 0x2F: "uu"}
    while pos < len(program):
        op = program[pos]
        start = pos
        pos += 1
        if op & 0xC0 == DW_CFA_offset:
            _, pos = uleb(program, pos)
            if op & 0x3F == ARM_LR:
                continue  # where lr was saved: the rule it replaces
        elif op & 0xC0:
            pass  # advance_loc, restore
        elif op == DW_CFA_nop:
            pass
        else:
            for kind in operands.get(op, None) or "":
                if kind == "a":
                    pos += 4
                elif kind in "124":
                    pos += int(kind)
                elif kind == "u":
                    _, pos = uleb(program, pos)
                elif kind == "s":
                    _, pos = sleb(program, pos)
                elif kind == "b":
                    n, pos = uleb(program, pos)
                    pos += n
            if op not in operands:
                return None
        if op & 0xC0 == 0xC0 and op & 0x3F == ARM_LR:
            continue  # a restore of lr would make it defined again
        out += program[start:pos]
    # The rules without padding, then padding to the old length.
    while out and out[-1] == DW_CFA_nop:
        out.pop()
    if len(out) > len(program):
        return None
    out += bytes(len(program) - len(out))
    frame[begin:end] = out
    return bytes(frame)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("elf")
    parser.add_argument("--objcopy", required=True)
    parser.add_argument("--outermost")
    args = parser.parse_args()
    elf = Elf(args.elf)
    if ".debug_info" not in elf.sections:
        return  # a build without debug information
    dwarf = Dwarf(elf)
    abbrev, failures = mend_decl_files(dwarf)
    updates = {".debug_info": bytes(dwarf.info), ".debug_abbrev": abbrev}
    if args.outermost:
        address = elf.symbol(args.outermost)
        frame = mend_outermost(elf.section(".debug_frame"), (address or 0) & ~1)
        if address is None or frame is None:
            failures.append("%s: no frame description to mark outermost" % args.outermost)
        else:
            updates[".debug_frame"] = frame
    if failures:
        for f in failures:
            print("%s: %s" % (args.elf, f), file=sys.stderr)
        os.unlink(args.elf)  # so that the next build links and mends it again
        sys.exit(1)
    with tempfile.TemporaryDirectory() as scratch:
        command = [args.objcopy]
        for name, data in updates.items():
            path = os.path.join(scratch, name.lstrip("."))
            with open(path, "wb") as f:
                f.write(data)
            command += ["--update-section", "%s=%s" % (name, path)]
        subprocess.run(command + [args.elf], check=True)


if __name__ == "__main__":
    main()
