#!/usr/bin/python3
"""Prints every cell of a workbook as xlrd reads it, one per line:
sheet TAB row TAB col TAB ctype TAB value, with backslash, tab, CR and LF in texts escaped.
The first line is "datemode TAB 0|1". Blank (formatted, empty) cells are listed as ctype 6.
"""
import sys

import xlrd


def escape(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r"))


def main():
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True, ragged_rows=True)
    out = sys.stdout
    out.write("datemode\t%d\n" % book.datemode)
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                if cell.ctype == xlrd.XL_CELL_TEXT:
                    value = escape(cell.value)
                elif cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    value = repr(float(cell.value))
                elif cell.ctype in (xlrd.XL_CELL_BOOLEAN, xlrd.XL_CELL_ERROR):
                    value = str(int(cell.value))
                else:
                    value = ""
                out.write("%s\t%d\t%d\t%d\t%s\n" % (escape(sheet.name), r, c, cell.ctype, value))


if __name__ == "__main__":
    main()
