#!/usr/bin/python3
"""Reads workbooks with openpyxl and prints what a spreadsheet program would see, as JSON: for
each workbook named on the command line, per sheet its name, frozen cell, column widths and
every cell (value, type, number format, bold, fill colour). Any warning of openpyxl fails the
read."""
import json
import sys
import warnings

import openpyxl

# A workbook that makes openpyxl warn (no default style, a broken part it repairs) fails.
warnings.simplefilter("error")


def cell(c):
    return {
        "ref": c.coordinate,
        "value": c.value,
        "type": type(c.value).__name__,
        "format": c.number_format,
        "bold": bool(c.font.b),
        "fill": c.fill.fgColor.rgb if c.fill.fill_type == "solid" else None,
    }


def book(path):
    wb = openpyxl.load_workbook(path)
    out = []
    for ws in wb.worksheets:
        out.append({
            "name": ws.title,
            "freeze": ws.freeze_panes,
            "widths": {k: d.width for k, d in sorted(ws.column_dimensions.items())},
            "rows": [[cell(c) for c in row if c.value is not None] for row in ws.iter_rows()],
        })
    return out


if __name__ == "__main__":
    json.dump([book(p) for p in sys.argv[1:]], sys.stdout, ensure_ascii=False)
