#!/usr/bin/python3
"""Reads a workbook with openpyxl (an independent reader) and prints what a test checks as
JSON: cells with their types and number formats, links, frozen panes, the filter, the row
heights, and each picture's anchor and bytes (from the drawing part itself)."""
import hashlib
import json
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def pictures(path):
    out = []
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        for name in names:
            if not name.startswith("xl/drawings/drawing") or not name.endswith(".xml"):
                continue
            rels_name = posixpath.join(posixpath.dirname(name), "_rels", posixpath.basename(name) + ".rels")
            rels = {r.get("Id"): r.get("Target") for r in ET.fromstring(z.read(rels_name)).iter(REL + "Relationship")}
            for anchor in ET.fromstring(z.read(name)):
                frm, to = anchor.find(XDR + "from"), anchor.find(XDR + "to")
                blip = anchor.find(".//" + A + "blip")
                media = posixpath.normpath(posixpath.join(posixpath.dirname(name), rels[blip.get(R + "embed")]))
                data = z.read(media)
                ext = anchor.find(".//" + A + "ext")
                out.append({
                    "row": int(frm.find(XDR + "row").text), "col": int(frm.find(XDR + "col").text),
                    "toRow": int(to.find(XDR + "row").text),
                    "heightEmu": int(ext.get("cy")), "widthEmu": int(ext.get("cx")),
                    "md5": hashlib.md5(data).hexdigest(),
                })
    return out


def main(path):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    cells, links = [], {}
    for row in ws.iter_rows():
        out = []
        for c in row:
            out.append([c.data_type, c.value, c.number_format])
            if c.hyperlink is not None:
                links[c.coordinate] = c.hyperlink.target
        cells.append(out)
    print(json.dumps({
        "sheets": len(wb.worksheets),
        "cells": cells,
        "links": links,
        "freeze": ws.freeze_panes,
        "filter": ws.auto_filter.ref,
        "defaultRowHeight": ws.sheet_format.defaultRowHeight,
        "pictures": pictures(path),
    }, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
