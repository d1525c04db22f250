#!/usr/bin/python3
"""A small compound-file writer of our own, independent of the engine under
test: it lays out trees in ways our engine never writes (version 4, sectors in
shuffled order, FAT and DIFAT at the end, free gaps, degenerate sibling trees,
a multi-sector DIFAT chain) and can damage an image in known ways.

    cfb_image.py CASE OUT      writes the image and prints its manifest
    cfb_image.py --list        names the cases

The manifest is the one olefile_dump.py prints, so that a test compares the
three readings (this writer's, olefile's and ours) line by line.
"""

import random
import struct
import sys
import zlib

FREESECT = 0xFFFFFFFF
ENDOFCHAIN = 0xFFFFFFFE
FATSECT = 0xFFFFFFFD
DIFSECT = 0xFFFFFFFC
NOSTREAM = 0xFFFFFFFF
SIGNATURE = bytes.fromhex("D0CF11E0A1B11AE1")
CUTOFF = 4096
MINI = 64


class Node:
    def __init__(self, name, data=None, kids=None, clsid=b"\0" * 16, ctime=0, mtime=0):
        self.name = name
        self.data = data  # bytes for a stream, None for a storage
        self.kids = kids if kids is not None else []
        self.clsid = clsid
        self.ctime = ctime
        self.mtime = mtime

    @property
    def storage(self):
        return self.data is None


def stream(name, size, seed):
    return Node(name, data=random.Random(seed).randbytes(size))


def storage(name, kids, clsid_seed=None, ctime=0, mtime=0):
    clsid = b"\0" * 16 if clsid_seed is None else random.Random(clsid_seed).randbytes(16)
    return Node(name, kids=kids, clsid=clsid, ctime=ctime, mtime=mtime)


def upper(name):
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)


def name_key(name):
    # Shorter names first, then the upper-cased UTF-16 code units.
    units = upper(name).encode("utf-16-le")
    return (len(units), [units[i] | (units[i + 1] << 8) for i in range(0, len(units), 2)])


# ---- manifest ----

def clsid_text(b):
    if b == b"\0" * 16:
        return "null"
    d1, d2, d3 = struct.unpack("<IHH", b[:8])
    return "%08X-%04X-%04X-%s-%s" % (d1, d2, d3, b[8:10].hex().upper(), b[10:].hex().upper())


def manifest(root):
    lines = ["C\t/\t%s" % clsid_text(root.clsid)]

    def walk(node, prefix):
        for kid in node.kids:
            path = prefix + kid.name
            if kid.storage:
                lines.append("D\t%s" % path)
                lines.append("C\t%s\t%s\t%d\t%d" % (path, clsid_text(kid.clsid), kid.ctime, kid.mtime))
                walk(kid, path + "/")
            else:
                lines.append("F\t%s\t%d\t%08x" % (path, len(kid.data), zlib.crc32(kid.data)))

    walk(root, "")
    return sorted(lines)


# ---- writer ----

class Layout:
    """How the writer places things; the defaults give a plain, tidy file."""

    def __init__(self, version=3, shuffle=False, fat_last=False, gaps=0, tree="balanced",
                 spare_entries=0, seed=1):
        self.version = version
        self.shuffle = shuffle        # data sectors in random order
        self.fat_last = fat_last      # FAT and DIFAT sectors after the data
        self.gaps = gaps              # free sectors scattered among the data
        self.tree = tree              # "balanced" (red-black) or "chain" (right links, all black)
        self.spare_entries = spare_entries  # empty directory entries mixed in
        self.seed = seed


def sibling_tree(kids_ids, names, layout, entries):
    """Links the children of one storage; returns the id of the tree's root."""
    order = sorted(kids_ids, key=lambda i: name_key(names[i]))
    if not order:
        return NOSTREAM
    if layout.tree == "chain":
        for a, b in zip(order, order[1:]):
            entries[a]["right"] = b
        for i in order:
            entries[i]["color"] = 1
        return order[0]

    depth_of = {}

    def build(lo, hi, depth):
        if lo > hi:
            return NOSTREAM
        mid = (lo + hi) // 2
        i = order[mid]
        depth_of[i] = depth
        entries[i]["left"] = build(lo, mid - 1, depth + 1)
        entries[i]["right"] = build(mid + 1, hi, depth + 1)
        return i

    top = build(0, len(order) - 1, 0)
    # Leaves on the deepest level red when that level is not full: equal
    # black height on every path, no red node under a red one.
    deepest = max(depth_of.values())
    full = len(order) == (1 << (deepest + 1)) - 1
    for i, d in depth_of.items():
        entries[i]["color"] = 0 if (d == deepest and not full and d > 0) else 1
    return top


def build_image(root, layout):
    ss = 512 if layout.version == 3 else 4096
    per = ss // 4
    rnd = random.Random(layout.seed)

    # Directory entries, depth first; spare empty ones mixed in.
    nodes, names, parent_kids = [], [], {}

    def collect(node):
        my = len(nodes)
        nodes.append(node)
        names.append(node.name)
        parent_kids[my] = []
        for kid in node.kids:
            parent_kids[my].append(collect(kid))
        return my

    collect(root)
    entries = [dict(left=NOSTREAM, right=NOSTREAM, child=NOSTREAM, color=1,
                    start=0 if (n.storage and i) else ENDOFCHAIN, size=0) for i, n in enumerate(nodes)]
    for sid, kids in parent_kids.items():
        entries[sid]["child"] = sibling_tree(kids, names, layout, entries)

    # Map of entry id -> slot in the directory (spare slots are empty entries).
    slots = list(range(len(nodes)))
    for _ in range(layout.spare_entries):
        slots.insert(rnd.randrange(1, len(slots) + 1), None)
    slot_of = {sid: k for k, sid in enumerate(slots) if sid is not None}

    # Mini stream: small streams packed in 64-byte mini sectors.
    mini_stream = bytearray()
    minifat = []
    for sid, node in enumerate(nodes):
        if node.storage or sid == 0:
            continue
        if len(node.data) < CUTOFF:
            if not node.data:
                entries[sid]["start"] = ENDOFCHAIN
                continue
            n = -(-len(node.data) // MINI)
            first = len(minifat)
            minifat.extend(range(first + 1, first + n))
            minifat.append(ENDOFCHAIN)
            entries[sid]["start"] = first
            entries[sid]["size"] = len(node.data)
            mini_stream += node.data + b"\0" * (n * MINI - len(node.data))
    minifat_bytes = b"".join(struct.pack("<I", x) for x in minifat)

    # Things that live in regular sectors, each a list of sector-sized pieces.
    def pieces(data):
        return [data[i:i + ss].ljust(ss, b"\0") for i in range(0, len(data), ss)]

    chains = []  # (owner, [pieces]); owner is an entry id or a name
    for sid, node in enumerate(nodes):
        if not node.storage and len(node.data) >= CUTOFF:
            chains.append((sid, pieces(node.data)))
    if mini_stream:
        chains.append(("mini", pieces(bytes(mini_stream))))
    if minifat_bytes:
        chains.append(("minifat", pieces(minifat_bytes + b"\xff" * (-len(minifat_bytes) % ss))))
    dir_count = -(-len(slots) * 128 // ss)
    chains.append(("dir", [b"\0" * ss] * dir_count))

    # Order of the data sectors: chain by chain, or shuffled.
    units = [(k, j) for k, (_, ps) in enumerate(chains) for j in range(len(ps))]
    if layout.shuffle:
        rnd.shuffle(units)
    data_count = len(units) + layout.gaps

    # FAT and DIFAT sector counts for the whole file.
    nfat, ndifat = 1, 0
    while True:
        total = data_count + nfat + ndifat
        need_fat = -(-total // per)
        need_difat = 0 if need_fat <= 109 else -(-(need_fat - 109) // (per - 1))
        if (need_fat, need_difat) == (nfat, ndifat):
            break
        nfat, ndifat = need_fat, need_difat
    total = data_count + nfat + ndifat

    # Place everything.
    positions = list(range(total))
    if layout.fat_last:
        meta = positions[total - nfat - ndifat:]
        data_pos = positions[:total - nfat - ndifat]
    else:
        meta = positions[:nfat + ndifat]
        data_pos = positions[nfat + ndifat:]
    fat_secs, difat_secs = meta[:nfat], meta[nfat:]
    gap_pos = set(rnd.sample(data_pos, layout.gaps)) if layout.gaps else set()
    free_data = [p for p in data_pos if p not in gap_pos]

    sector_of = {}
    for (k, j), p in zip(units, free_data):
        sector_of[(k, j)] = p

    fat = [FREESECT] * (nfat * per)
    image = {}
    first_of = {}
    for k, (owner, ps) in enumerate(chains):
        secs = [sector_of[(k, j)] for j in range(len(ps))]
        for a, b in zip(secs, secs[1:]):
            fat[a] = b
        fat[secs[-1]] = ENDOFCHAIN
        first_of[owner] = secs[0]
        for p, data in zip(secs, ps):
            image[p] = data
    for p in fat_secs:
        fat[p] = FATSECT
    for p in difat_secs:
        fat[p] = DIFSECT

    for sid, node in enumerate(nodes):
        if sid in first_of:
            entries[sid]["start"] = first_of[sid]
            entries[sid]["size"] = len(node.data)
    entries[0]["start"] = first_of.get("mini", ENDOFCHAIN)
    entries[0]["size"] = len(mini_stream)

    # Directory sectors.
    def entry_bytes(sid):
        node, e = nodes[sid], entries[sid]
        units16 = node.name.encode("utf-16-le")
        kind = 5 if sid == 0 else (1 if node.storage else 2)
        b = units16.ljust(64, b"\0")
        b += struct.pack("<HBB", len(units16) + 2, kind, e["color"])
        link = [NOSTREAM if x == NOSTREAM else slot_of[x] for x in (e["left"], e["right"], e["child"])]
        b += struct.pack("<III", *link)
        b += node.clsid if node.storage else b"\0" * 16
        b += struct.pack("<I", 0)
        b += struct.pack("<QQ", node.ctime, node.mtime)
        b += struct.pack("<IQ", e["start"], e["size"])
        return b

    empty = b"\0" * 64 + struct.pack("<HBBIII", 0, 0, 0, NOSTREAM, NOSTREAM, NOSTREAM) + b"\0" * 48
    # Slots past the last entry are empty ones too.
    slots += [None] * (dir_count * ss // 128 - len(slots))
    dir_data = b"".join(empty if s is None else entry_bytes(s) for s in slots)
    dir_k = next(k for k, (o, _) in enumerate(chains) if o == "dir")
    for j in range(dir_count):
        image[sector_of[(dir_k, j)]] = dir_data[j * ss:(j + 1) * ss]

    # FAT sectors, then the DIFAT: 109 in the header, the rest in a chain.
    for i, p in enumerate(fat_secs):
        image[p] = b"".join(struct.pack("<I", x) for x in fat[i * per:(i + 1) * per])
    head_difat = fat_secs[:109] + [FREESECT] * (109 - min(109, nfat))
    rest = fat_secs[109:]
    for i, p in enumerate(difat_secs):
        part = rest[i * (per - 1):(i + 1) * (per - 1)]
        part += [FREESECT] * (per - 1 - len(part))
        nxt = difat_secs[i + 1] if i + 1 < len(difat_secs) else ENDOFCHAIN
        image[p] = b"".join(struct.pack("<I", x) for x in part + [nxt])
    for p in gap_pos:
        image[p] = bytes([0xA5]) * ss  # junk in free sectors: readers must not look

    header = SIGNATURE + b"\0" * 16
    header += struct.pack("<HHHHH", 0x3E, layout.version, 0xFFFE, 9 if ss == 512 else 12, 6)
    header += b"\0" * 6
    header += struct.pack("<III", dir_count if layout.version == 4 else 0, nfat, first_of["dir"])
    header += struct.pack("<II", 0, CUTOFF)
    minifat_count = -(-len(minifat_bytes) // ss)
    header += struct.pack("<II", first_of.get("minifat", ENDOFCHAIN), minifat_count)
    header += struct.pack("<II", difat_secs[0] if difat_secs else ENDOFCHAIN, ndifat)
    header += b"".join(struct.pack("<I", x) for x in head_difat)
    assert len(header) == 512
    out = bytearray(header.ljust(ss, b"\0"))
    for p in range(total):
        out += image[p]
    return Image(bytes(out), ss, slot_of, first_of, fat_secs)


class Image:
    """A written image with what the damage helpers need to find its parts."""

    def __init__(self, data, ss, slot_of, first_of, fat_secs):
        self.data = bytearray(data)
        self.ss = ss
        self.slot_of = slot_of
        self.first_of = first_of
        self.fat_secs = fat_secs

    def sector(self, p):
        return self.ss * (p + 1)

    def entry(self, sid):
        slot = self.slot_of[sid]
        per = self.ss // 128
        dir_secs = self.chain(self.first_of["dir"])
        return self.sector(dir_secs[slot // per]) + (slot % per) * 128

    def fat_entry(self, p):
        per = self.ss // 4
        return self.sector(self.fat_secs[p // per]) + (p % per) * 4

    def chain(self, first):
        out, p = [], first
        while p < 0xFFFFFFFA and len(out) < 100000:
            out.append(p)
            p = struct.unpack_from("<I", self.data, self.fat_entry(p))[0]
        return out

    def put32(self, off, v):
        struct.pack_into("<I", self.data, off, v)

    def put64(self, off, v):
        struct.pack_into("<Q", self.data, off, v)


# ---- cases ----

def ts(k):
    # FILETIMEs in whole microseconds, so that olefile's datetimes keep them.
    return 132000000000000000 + k * 10_000_070


def tree_v4():
    small = [stream("small%02d" % i, 1500 + i * 97, 100 + i) for i in range(40)]
    return storage("Root Entry", clsid_seed=7, kids=[
        stream("empty", 0, 1),
        stream("one", 1, 2),
        stream("mini63", 63, 3),
        stream("mini64", 64, 4),
        stream("cut-1", CUTOFF - 1, 5),
        stream("cut", CUTOFF, 6),
        stream("cut+1", CUTOFF + 1, 7),
        stream("big", 300000, 8),
        stream("x" * 31, 100, 9),
        stream("\u00c4rger \u03a9", 777, 10),
        storage("Small", small, clsid_seed=11, ctime=ts(1), mtime=ts(2)),
        storage("Outer", [
            storage("Inner", [stream("deep", 5000, 12), storage("EmptyStorage", [], ctime=ts(3), mtime=ts(4))],
                    clsid_seed=13, ctime=ts(5), mtime=ts(6)),
            stream("data", 4097, 14),
        ], ctime=ts(7), mtime=ts(8)),
    ])


def tree_scattered():
    kids = [stream("s%03d" % i, (i * 389) % 9000, 200 + i) for i in range(60)]
    kids += [storage("Folder%d" % i, [stream("a", 100 * i, 300 + i), stream("B", 4096 + i, 400 + i)],
                     clsid_seed=500 + i, ctime=ts(10 + i), mtime=ts(20 + i)) for i in range(5)]
    return storage("Root Entry", kids, clsid_seed=8)


def tree_difat():
    # Past 109 + 127 FAT sectors, so that the DIFAT takes two sectors.
    return storage("Root Entry", [
        stream("huge1", 9 * 1024 * 1024 + 5, 600),
        stream("huge2", 7 * 1024 * 1024 - 3, 601),
        stream("tail", 1000, 602),
        storage("S", [stream("t", 4500, 603)], clsid_seed=604, ctime=ts(30), mtime=ts(31)),
    ])


def tiny(kids):
    return storage("Root Entry", kids)


def damaged(base, how):
    def make():
        img = build_image(base(), Layout())
        how(img)
        return img
    return make


def big_chain_loop(img):
    # In seed_big, entry 1 is the regular stream "Big": its second sector
    # leads back to its first, long before its size is reached.
    secs = img.chain(img.first_of[1])
    img.put32(img.fat_entry(secs[1]), secs[0])


def big_chain_tail_loop(img):
    # The last sector leads back to the first: a reader that stops where
    # the size ends never sees the loop.
    secs = img.chain(img.first_of[1])
    img.put32(img.fat_entry(secs[-1]), secs[0])


def dir_loop(img):
    img.put32(img.entry(1) + 0x44, 1)  # left sibling: itself


def child_loop(img):
    img.put32(img.entry(1) + 0x4C, 0)  # a storage whose child is the root


def start_out_of_range(img):
    img.put32(img.entry(1) + 0x74, 0x00FFFFF0)


def huge_size(img):
    img.put64(img.entry(1) + 0x78, 0xFFFFFFF0)


def mini_start_out_of_range(img):
    img.put32(img.entry(2) + 0x74, 0x0000FFF0)  # seed_nested's "A"


def mini_loop(img):
    # seed_nested's "C" (130 bytes) has mini sectors 2, 3, 4: 3 leads back to 2.
    first = img.first_of["minifat"]
    img.put32(img.sector(first) + 3 * 4, 2)


def bad_shift(img):
    struct.pack_into("<H", img.data, 0x1E, 20)


def bad_name_length(img):
    struct.pack_into("<H", img.data, img.entry(1) + 0x40, 66)


def truncated(img):
    del img.data[700:]


def difat_loop(img):
    # Claims more FAT sectors than the header holds, with a DIFAT sector
    # that names itself as the next one.
    p = img.first_of["dir"]
    struct.pack_into("<III", img.data, 0x2C, 200, p, 0)
    struct.pack_into("<II", img.data, 0x44, p, 3)
    img.put32(img.sector(p) + img.ss - 4, p)


def mini_past_end(img):
    # The root's mini stream is shorter than the small stream in it.
    img.put64(img.entry(0) + 0x78, 64)


def seed_small():
    return tiny([stream("Contents", 100, 1)])


def seed_nested():
    return tiny([storage("Sub", [stream("A", 70, 2), stream("b", 0, 3)], clsid_seed=4, ctime=ts(1), mtime=ts(2)),
                 stream("C", 130, 5)])


def seed_big():
    return tiny([stream("Big", 4200, 6), stream("s", 10, 7)])


def plain(make_tree, **kw):
    return lambda: build_image(make_tree(), Layout(**kw))


CASES = {
    # Read-back cases of the tests.
    "v4-tree": plain(tree_v4, version=4),
    "v4-scattered": plain(tree_v4, version=4, shuffle=True, fat_last=True, gaps=3, tree="chain",
                          spare_entries=5, seed=3),
    "v3-scattered": plain(tree_scattered, shuffle=True, fat_last=True, gaps=17, tree="chain",
                          spare_entries=9, seed=4),
    "v3-difat": plain(tree_difat, fat_last=True),
    # Small seeds of the fuzz corpus.
    "seed-empty": plain(lambda: tiny([])),
    "seed-small": plain(seed_small),
    "seed-nested": plain(seed_nested),
    "seed-nested-chain": plain(seed_nested, tree="chain", spare_entries=2, fat_last=True),
    "seed-big": plain(seed_big),
    "seed-v4": plain(seed_nested, version=4),
    "bad-chain-loop": damaged(seed_big, big_chain_loop),
    "odd-chain-tail-loop": damaged(seed_big, big_chain_tail_loop),
    "bad-dir-loop": damaged(seed_nested, dir_loop),
    "bad-child-loop": damaged(seed_nested, child_loop),
    "bad-start": damaged(seed_big, start_out_of_range),
    "bad-mini-start": damaged(seed_nested, mini_start_out_of_range),
    "bad-size": damaged(seed_big, huge_size),
    "bad-mini-loop": damaged(seed_nested, mini_loop),
    "bad-shift": damaged(seed_small, bad_shift),
    "bad-name-length": damaged(seed_nested, bad_name_length),
    "bad-truncated": damaged(seed_nested, truncated),
    "bad-difat-loop": damaged(seed_small, difat_loop),
    "bad-mini-past-end": damaged(seed_nested, mini_past_end),
}

TREES = {"v4-tree": tree_v4, "v4-scattered": tree_v4, "v3-scattered": tree_scattered, "v3-difat": tree_difat,
         "seed-empty": lambda: tiny([]), "seed-small": seed_small, "seed-nested": seed_nested,
         "seed-nested-chain": seed_nested, "seed-v4": seed_nested,
         "seed-big": seed_big}


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        print("\n".join(CASES))
        return 0
    if len(argv) != 3 or argv[1] not in CASES:
        print("usage: cfb_image.py CASE OUT (cases: %s)" % ", ".join(CASES), file=sys.stderr)
        return 2
    img = CASES[argv[1]]()
    with open(argv[2], "wb") as f:
        f.write(img.data)
    if argv[1] in TREES:
        sys.stdout.write("".join(line + "\n" for line in manifest(TREES[argv[1]]())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
