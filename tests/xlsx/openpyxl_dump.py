"""Prints every cell of a worksheet as openpyxl (an independent reader, in read-only mode,
which trusts the dimension) sees it, with cached formula results: one line per cell,
CELL TYPE VALUE. openpyxl_dump.py FILE.xlsx SHEET"""
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
for row in book[sys.argv[2]].iter_rows():
    for cell in row:
        if cell.value is not None and hasattr(cell, "coordinate"):
            print(cell.coordinate, type(cell.value).__name__, repr(cell.value))
