#!/usr/bin/env python3
"""Checks a Kobarin CSV against the hits the stand-in served (JSON lines), independently of
the program's own code: each served hit must be exactly one row with the 28 expected values."""
import csv
import json
import sys


def text(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    return str(v).replace("\x00", "")  # an escaped NUL never reaches the CSV


def ci_replace(s, old, new):
    out, i, lo, ol = [], 0, s.lower(), old.lower()
    while True:
        j = lo.find(ol, i)
        if j < 0:
            return "".join(out) + s[i:]
        out.append(s[i:j] + new)
        i = j + len(old)


def unescape(s):
    for a, b in (("&amp;", "&"), ("&nbsp;", " "), ("&lt;", "<"), ("&gt;", ">"), ("\\/", "/")):
        s = ci_replace(s, a, b)
    return s


def flatten(s):
    s = ci_replace(s, "<br>", " ")
    for a in ("   ", "  ", "  "):
        s = s.replace(a, " ")
    return s


def lines(s):
    return s.replace("\r\n", " ").replace("\r", " ").replace("\n", " ")


def trim(s):
    i, j = 0, len(s)
    while i < j and ord(s[i]) <= 0x20:
        i += 1
    while j > i and ord(s[j - 1]) <= 0x20:
        j -= 1
    return s[i:j]


def cp932(s):
    return s.encode("cp932", errors="replace").decode("cp932")


def expected_row(h):
    g = h.get("genreCategory") or {}
    names = [p.get("name") or "" for p in h.get("parentGenreCategories") or []] + [g.get("name") or ""]
    pl, pt, sh = h.get("priceLabel") or {}, h.get("point") or {}, h.get("shipping") or {}
    rv, sl = h.get("review") or {}, h.get("seller") or {}
    sid = trim(text(sl.get("sellerId")))
    ship = text(sh.get("name"))
    row = [
        trim(text(h.get("code"))), trim(unescape(text(h.get("name")))),
        trim(" > ".join(n for n in names if n)),
        trim(unescape(flatten(lines(text(h.get("description")))))),
        trim(unescape(text(h.get("headLine")))),
        trim(text(pl.get("defaultPrice"))), trim(text(pl.get("discountedPrice"))),
        "税込" if text(pl.get("taxable")) == "true" else "", trim(text(pl.get("fixedPrice"))),
        trim(text(pt.get("amount"))), trim(text(pt.get("times"))),
        "" if "inStock" not in h else ("在庫あり" if text(h["inStock"]) == "true" else "在庫無し"),
        "" if "condition" not in h else ("新品" if h["condition"] == "new" else "中古"),
        trim("送料有り" if ship == "設定なし" else ship), unescape(text((h.get("brand") or {}).get("name"))),
        text(h.get("janCode")), text(h.get("isbn")),
        trim(text(rv.get("rate"))), trim(text(rv.get("count"))),
        trim(text((sl.get("review") or {}).get("rate"))), trim(text((sl.get("review") or {}).get("count"))),
        sid, trim(unescape(text(sl.get("name")))), trim(text(sl.get("url"))),
        trim(ci_replace(text((h.get("image") or {}).get("medium")), "/g/", "/l/")),
        trim(text(rv.get("url"))),
        "https://shopping.yahoo.co.jp/store_rating/" + sid + "/store/review/" if sid else "",
        trim(unescape(text(h.get("url")))),
    ]
    return [lines(v) if UTF8 else cp932(lines(v)) for v in row] + [""]


def cell_text(cell):
    """A workbook cell as the CSV spells it: a number with the decimals its format shows."""
    if cell.value is None:
        return ""
    if cell.data_type == "n":
        fmt = cell.number_format
        decimals = len(fmt) - fmt.index(".") - 1 if "." in fmt else 0
        return f"{cell.value:.{decimals}f}"
    return str(cell.value)


def workbook_rows(path, image_dir):
    """The rows of a workbook as CSV fields (the picture column left out), after checking that
    every row whose image was saved holds that very picture, anchored in its own row."""
    import hashlib
    import os
    import subprocess
    import openpyxl
    ws = openpyxl.load_workbook(path).worksheets[0]
    rows = [[cell_text(c) for c in r] for r in ws.iter_rows(min_row=1, max_col=ws.max_column)]
    if rows and rows[0][0] == "画像":
        reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "read_workbook.py")
        book = json.loads(subprocess.run([sys.executable, reader, path], check=True, capture_output=True).stdout)
        pictures = {p["row"]: p for p in book["pictures"]}
        assert len(pictures) == len(book["pictures"]), "two pictures in one row"
        rows = [r[1:] for r in rows]
        for i, r in enumerate(rows[1:], start=1):
            saved = os.path.join(image_dir, r[0] + ".jpg") if image_dir else ""
            if saved and os.path.exists(saved):
                want = hashlib.md5(open(saved, "rb").read()).hexdigest()
                assert i in pictures, f"row {i + 1} has no picture"
                assert pictures[i]["md5"] == want and pictures[i]["toRow"] == i, f"row {i + 1}: wrong picture"
            else:
                assert i not in pictures, f"row {i + 1} has a picture without a saved image"
    return rows[:1] + [r + [""] for r in rows[1:]]  # a CSV data line ends with a comma


def main(csv_path, served_path, unique=False, encoding="cp932", image_dir=None):
    # Numbers must reach the CSV as spelled: keep them as text while reading the JSON.
    served = [json.loads(l, parse_float=str, parse_int=str) for l in open(served_path, encoding="utf-8", errors="replace") if l.strip()]
    if csv_path.lower().endswith(".xlsx"):
        rows = workbook_rows(csv_path, image_dir)
    else:
        with open(csv_path, encoding=encoding, newline="") as f:
            rows = list(csv.reader(f))
    if unique:
        # Pages and price slices may serve a listing twice: each must be in the CSV once.
        seen, distinct = set(), []
        for h in served:
            if h.get("code") not in seen:
                seen.add(h.get("code"))
                distinct.append(h)
        served = distinct
        codes = [r[0] for r in rows[1:]]
        assert len(codes) == len(set(codes)), "a listing is in the CSV twice"
        expected = sorted(expected_row(h) for h in served)
        assert sorted(rows[1:]) == expected, f"{len(rows) - 1} rows for {len(served)} distinct hits"
        print(f"{len(rows) - 1} rows match the distinct served hits")
        return 0
    header, body = rows[0], rows[1:]
    assert len(header) == 28, f"header has {len(header)} fields"
    assert len(body) == len(served), f"{len(body)} rows for {len(served)} served hits"
    for i, (row, h) in enumerate(zip(body, served)):
        exp = expected_row(h)
        if row != exp:
            for c, (a, b) in enumerate(zip(row, exp)):
                if a != b:
                    print(f"row {i + 1} column {c + 1}: {a!r} != {b!r}")
            return 1
    print(f"{len(body)} rows match")
    return 0


# A workbook holds Unicode, as a UTF-8 CSV does.
UTF8 = "--utf8" in sys.argv or sys.argv[1].lower().endswith(".xlsx")

if __name__ == "__main__":
    images = sys.argv[sys.argv.index("--images") + 1] if "--images" in sys.argv else None
    sys.exit(main(sys.argv[1], sys.argv[2], "--unique" in sys.argv, "utf-8-sig" if UTF8 else "cp932", images))
