#!/usr/bin/env python3
"""The same pipeline in plain Python 3 (json, csv, cp932): one 50-hit response to CSV rows,
repeated for a while; prints responses per second."""
import csv
import io
import json
import sys
import time


def text(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    return str(v)


def unescape(s):
    for a, b in (("&amp;", "&"), ("&nbsp;", " "), ("&lt;", "<"), ("&gt;", ">"), ("\\/", "/")):
        s = s.replace(a, b)
    return s


def row_of(h):
    g = h.get("genreCategory") or {}
    names = [p.get("name") or "" for p in h.get("parentGenreCategories") or []] + [g.get("name") or ""]
    pl, pt, sh = h.get("priceLabel") or {}, h.get("point") or {}, h.get("shipping") or {}
    rv, sl = h.get("review") or {}, h.get("seller") or {}
    sid = text(sl.get("sellerId")).strip()
    desc = text(h.get("description")).replace("\r\n", " ").replace("\r", " ").replace("\n", " ")
    desc = desc.replace("<br>", " ").replace("   ", " ").replace("  ", " ").replace("  ", " ")
    ship = text(sh.get("name"))
    return [
        text(h.get("code")).strip(), unescape(text(h.get("name"))).strip(),
        " > ".join(n for n in names if n), unescape(desc).strip(), unescape(text(h.get("headLine"))).strip(),
        text(pl.get("defaultPrice")), text(pl.get("discountedPrice")), "税込" if pl.get("taxable") else "",
        text(pl.get("fixedPrice")), text(pt.get("amount")), text(pt.get("times")),
        "在庫あり" if h.get("inStock") else "在庫無し", "新品" if h.get("condition") == "new" else "中古",
        "送料有り" if ship == "設定なし" else ship, text((h.get("brand") or {}).get("name")),
        text(h.get("janCode")), text(h.get("isbn")), text(rv.get("rate")), text(rv.get("count")),
        text((sl.get("review") or {}).get("rate")), text((sl.get("review") or {}).get("count")),
        sid, text(sl.get("name")), text(sl.get("url")),
        text((h.get("image") or {}).get("medium")).replace("/g/", "/l/"), text(rv.get("url")),
        "https://shopping.yahoo.co.jp/store_rating/" + sid + "/store/review/" if sid else "",
        unescape(text(h.get("url"))).strip(),
    ] + [""]


def main(path, seconds):
    data = open(path, "rb").read()
    count, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        doc = json.loads(data, parse_float=str, parse_int=str)
        out = io.StringIO()
        writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
        for h in doc["hits"]:
            writer.writerow(row_of(h))
        out.getvalue().encode("cp932", errors="replace")
        count += 1
    print(f"{count / (time.perf_counter() - start):.1f}")


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 3.0)
