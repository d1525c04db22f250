#!/usr/bin/python3
"""Reads a compound file with olefile and prints what it finds, one sorted
line per element (the format of cfb_image.py's manifest):

    C  /     root class
    D  path                      a storage
    C  path  class ctime mtime   its class and times (FILETIME ticks)
    F  path  size crc32          a stream

olefile is told to raise on every defect it knows. Before that, a check of
our own walks the raw structure and prints a line starting with "!" for each
fault: header fields, every sector and mini sector owned at most once and
free when no one owns it, chain lengths that match the sizes, FAT and DIFAT
sectors marked as such, a directory tree reached once per entry, in name
order, red-black, with no entry left over.

    olefile_dump.py FILE [--checks=all|no-colors|none]

"no-colors" leaves out the red-black rule (other writers, gsf among them,
link siblings as a plain chain); "none" leaves out our own check.
"""

import struct
import sys
import zlib

try:
    import olefile
except ImportError:
    print("olefile is missing: run scripts/install-deps", file=sys.stderr)
    sys.exit(3)

FREESECT, ENDOFCHAIN, FATSECT, DIFSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC
NOSTREAM = 0xFFFFFFFF


def upper(name):
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)


def name_key(name):
    units = upper(name).encode("utf-16-le")
    return (len(units), [units[i] | (units[i + 1] << 8) for i in range(0, len(units), 2)])


def check_structure(data, colors=True):
    faults = []
    fault = faults.append
    if len(data) < 512 or data[:8] != bytes.fromhex("D0CF11E0A1B11AE1"):
        return ["not a compound file"]
    (minor, major, order, shift, mini_shift) = struct.unpack_from("<HHHHH", data, 0x18)
    (ndir, nfat, first_dir, txn, cutoff, first_minifat, nminifat, first_difat, ndifat) = \
        struct.unpack_from("<IIIIIIIII", data, 0x28)
    if data[8:24] != b"\0" * 16:
        fault("header class is not null")
    if minor != 0x3E:
        fault("minor version %#x" % minor)
    if (major, shift) not in ((3, 9), (4, 12)):
        fault("version %d with sector shift %d" % (major, shift))
        return faults
    if order != 0xFFFE or mini_shift != 6 or cutoff != 4096 or txn != 0:
        fault("header fields: order %#x mini shift %d cutoff %d transaction %d" % (order, mini_shift, cutoff, txn))
    if data[0x22:0x28] != b"\0" * 6:
        fault("reserved header bytes not zero")
    ss = 1 << shift
    per = ss // 4
    if major == 4 and data[512:ss] != b"\0" * (ss - 512):
        fault("version-4 header sector not zero-padded")
    if major == 3 and ndir != 0:
        fault("version-3 header counts %d directory sectors" % ndir)
    nsect = (len(data) - ss + ss - 1) // ss
    if (len(data) - ss) % ss:
        fault("file length %d is not a whole number of sectors" % len(data))

    def sector(p):
        return data[ss * (p + 1):ss * (p + 2)].ljust(ss, b"\0")

    # DIFAT: the header's 109 entries, then the chain of DIFAT sectors.
    fat_secs = list(struct.unpack_from("<109I", data, 0x4C))
    difat_secs = []
    p = first_difat
    while p != ENDOFCHAIN and len(difat_secs) <= ndifat:
        if p >= nsect:
            fault("DIFAT sector %#x out of range" % p)
            break
        difat_secs.append(p)
        vals = struct.unpack("<%dI" % per, sector(p))
        fat_secs += vals[:-1]
        p = vals[-1]
    if len(difat_secs) != ndifat:
        fault("DIFAT chain has %d sectors, header says %d" % (len(difat_secs), ndifat))
    used = [x for x in fat_secs if x != FREESECT]
    if fat_secs[:len(used)] != used:
        fault("free DIFAT entries before used ones")
    if len(used) != nfat:
        fault("DIFAT lists %d FAT sectors, header says %d" % (len(used), nfat))
    fat = []
    for p in used:
        if p >= nsect:
            fault("FAT sector %#x out of range" % p)
            return faults
        fat += struct.unpack("<%dI" % per, sector(p))
    if len(fat) < nsect:
        fault("FAT covers %d sectors, file has %d" % (len(fat), nsect))
        return faults

    owner = {}

    def own(p, who):
        if p in owner:
            fault("sector %#x owned by %s and %s" % (p, owner[p], who))
            return False
        owner[p] = who
        return True

    for p in used:
        own(p, "FAT")
        if fat[p] != FATSECT:
            fault("FAT sector %#x marked %#x" % (p, fat[p]))
    for p in difat_secs:
        own(p, "DIFAT")
        if fat[p] != DIFSECT:
            fault("DIFAT sector %#x marked %#x" % (p, fat[p]))

    def chain(first, who, table, limit, mark=True):
        out, p = [], first
        while p != ENDOFCHAIN:
            if p >= limit:
                fault("%s: index %#x out of range" % (who, p))
                break
            if mark and not own(p, who):
                break
            if not mark and p in out:
                fault("%s: loop" % who)
                break
            out.append(p)
            p = table[p] if p < len(table) else FREESECT
        return out

    dir_chain = chain(first_dir, "directory", fat, nsect)
    if major == 4 and ndir != len(dir_chain):
        fault("header counts %d directory sectors, chain has %d" % (ndir, len(dir_chain)))
    dirdata = b"".join(sector(p) for p in dir_chain)
    entries = [dirdata[i:i + 128] for i in range(0, len(dirdata), 128)]

    def parse(e):
        nlen, kind, color, left, right, child = struct.unpack_from("<HBBIII", e, 0x40)
        start, size = struct.unpack_from("<IQ", e, 0x74)
        raw = e[:max(0, nlen - 2)]
        return dict(nlen=nlen, kind=kind, color=color, left=left, right=right, child=child,
                    start=start, size=size, name=raw.decode("utf-16-le", "replace"), raw=e)

    ents = [parse(e) for e in entries]
    if not ents or ents[0]["kind"] != 5:
        fault("no root entry")
        return faults

    minifat_chain = chain(first_minifat, "mini FAT", fat, nsect)
    if len(minifat_chain) != nminifat:
        fault("mini FAT chain has %d sectors, header says %d" % (len(minifat_chain), nminifat))
    minifat = []
    for p in minifat_chain:
        minifat += struct.unpack("<%dI" % per, sector(p))
    root = ents[0]
    if major == 3 and root["size"] >> 32:
        fault("root size high bits set")
    mini_chain = chain(root["start"], "mini stream", fat, nsect)
    if len(mini_chain) != (root["size"] + ss - 1) // ss:
        fault("mini stream chain has %d sectors for %d bytes" % (len(mini_chain), root["size"]))
    mini_count = root["size"] // 64
    if mini_count > len(minifat):
        fault("mini stream (%d mini sectors) larger than its FAT (%d)" % (mini_count, len(minifat)))
    mini_owner = {}

    # The tree: each storage's children form one binary search tree.
    seen = set()

    def tree(top, path):
        names = []

        def visit(i, depth):
            # Returns the black height; checks order by collecting in-order names.
            if i == NOSTREAM:
                return 1
            if i >= len(ents):
                fault("%s: entry %d out of range" % (path, i))
                return 1
            if i in seen:
                fault("%s: entry %d reached twice" % (path, i))
                return 1
            if depth > 1000:
                fault("%s: tree too deep" % path)
                return 1
            seen.add(i)
            e = ents[i]
            for side in ("left", "right"):
                j = e[side]
                if colors and e["color"] == 0 and j != NOSTREAM and j < len(ents) and ents[j]["color"] == 0:
                    fault("%s: red entry %r under red %r" % (path, ents[j]["name"], e["name"]))
            hl = visit(e["left"], depth + 1)
            names.append(e["name"])
            element(i, path)
            hr = visit(e["right"], depth + 1)
            if colors and hl != hr:
                fault("%s: black heights differ under %r" % (path, e["name"]))
            return max(hl, hr) + (1 if e["color"] == 1 else 0)

        visit(top, 0)
        keys = [name_key(n) for n in names]
        for a, b, na, nb in zip(keys, keys[1:], names, names[1:]):
            if not a < b:
                fault("%s: %r before %r breaks the name order" % (path, na, nb))

    def element(i, parent):
        e = ents[i]
        path = parent + "/" + e["name"]
        if e["kind"] not in (1, 2):
            fault("%s: entry kind %d" % (path, e["kind"]))
            return
        if e["nlen"] < 2 or e["nlen"] > 64 or e["nlen"] % 2:
            fault("%s: name length %d" % (path, e["nlen"]))
        elif e["raw"][e["nlen"] - 2:e["nlen"]] != b"\0\0":
            fault("%s: name not terminated" % path)
        if any(c in e["name"] for c in "/\\:!"):
            fault("%s: bad character in name" % path)
        if e["color"] not in (0, 1):
            fault("%s: color %d" % (path, e["color"]))
        if e["kind"] == 1:
            if e["size"] != 0:
                fault("%s: storage with size %d" % (path, e["size"]))
            tree(e["child"], path)
            return
        if e["child"] != NOSTREAM:
            fault("%s: stream with children" % path)
        if e["raw"][0x50:0x64] != b"\0" * 20:
            fault("%s: stream with class or state bits" % path)
        size = e["size"]
        if major == 3 and size >> 32:
            fault("%s: size high bits set" % path)
            size &= 0xFFFFFFFF
        if size == 0:
            if e["start"] not in (ENDOFCHAIN, 0):
                fault("%s: empty stream starts at %#x" % (path, e["start"]))
            return
        if size < cutoff:
            n = 0
            p = e["start"]
            while p != ENDOFCHAIN:
                if p >= mini_count or p >= len(minifat):
                    fault("%s: mini sector %#x out of range" % (path, p))
                    return
                if p in mini_owner:
                    fault("%s: mini sector %#x owned by %s too" % (path, p, mini_owner[p]))
                    return
                mini_owner[p] = path
                n += 1
                p = minifat[p]
            if n != (size + 63) // 64:
                fault("%s: %d mini sectors for %d bytes" % (path, n, size))
        else:
            c = chain(e["start"], path, fat, nsect)
            if len(c) != (size + ss - 1) // ss:
                fault("%s: %d sectors for %d bytes" % (path, len(c), size))

    seen.add(0)
    tree(root["child"], "")
    if root["color"] not in (0, 1) or root["left"] != NOSTREAM or root["right"] != NOSTREAM:
        fault("root entry with siblings")
    for i, e in enumerate(ents):
        if i not in seen and e["kind"] != 0:
            fault("entry %d (%r) is not in the tree" % (i, e["name"]))
        if e["kind"] == 0 and e["raw"] != b"\0" * 64 + struct.pack("<HBBIII", 0, 0, 0, NOSTREAM, NOSTREAM, NOSTREAM) + b"\0" * 48:
            # Freed entries must not keep names or sectors that look alive.
            if e["nlen"] or e["start"] not in (0, ENDOFCHAIN, FREESECT) or e["size"]:
                fault("empty entry %d keeps a name, start or size" % i)
    for p in range(nsect):
        if p not in owner and fat[p] != FREESECT:
            fault("sector %#x marked %#x but owned by nothing" % (p, fat[p]))
    for p in range(nsect, len(fat)):
        if fat[p] != FREESECT:
            fault("FAT entry %#x past the end of the file is %#x" % (p, fat[p]))
    for p in range(len(minifat)):
        if p not in mini_owner and minifat[p] != FREESECT:
            fault("mini sector %#x marked %#x but owned by nothing" % (p, minifat[p]))
    return faults


def clsid_text(text):
    return text if text else "null"


def ticks(dt):
    if dt is None:
        return 0
    import datetime
    return (dt - datetime.datetime(1601, 1, 1)) // datetime.timedelta(microseconds=1) * 10


def dump(path):
    lines = []
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_UNSURE)
    try:
        lines.append("C\t/\t%s" % clsid_text(ole.root.clsid))
        for parts in ole.listdir(streams=True, storages=True):
            name = "/".join(parts)
            kind = ole.get_type(parts)
            if kind == olefile.STGTY_STORAGE:
                lines.append("D\t%s" % name)
                lines.append("C\t%s\t%s\t%d\t%d" % (name, clsid_text(ole.getclsid(parts)),
                                                     ticks(ole.getctime(parts)), ticks(ole.getmtime(parts))))
            else:
                data = ole.openstream(parts).read()
                if len(data) != ole.get_size(parts):
                    lines.append("! %s: read %d of %d bytes" % (name, len(data), ole.get_size(parts)))
                lines.append("F\t%s\t%d\t%08x" % (name, len(data), zlib.crc32(data)))
        for issue in ole.parsing_issues:
            lines.append("! olefile: %s" % (issue,))
    finally:
        ole.close()
    return sorted(lines)


def main(argv):
    checks = argv[2] if len(argv) == 3 else "--checks=all"
    if len(argv) not in (2, 3) or checks not in ("--checks=all", "--checks=no-colors", "--checks=none"):
        print(__doc__, file=sys.stderr)
        return 2
    out = []
    if checks != "--checks=none":
        with open(argv[1], "rb") as f:
            out += ["! " + x for x in check_structure(f.read(), colors=checks == "--checks=all")]
    try:
        out += dump(argv[1])
    except Exception as exc:  # olefile raises its defects as exceptions
        out.append("! olefile raised %s: %s" % (type(exc).__name__, exc))
    sys.stdout.write("".join(line + "\n" for line in out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
