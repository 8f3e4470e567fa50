"""Writes the workbooks that the workbook importer's tests read, with xlwt or openpyxl
(independent producers of .xls and .xlsx files): make_workbook.py KIND OUT.xls|OUT.xlsx"""
import datetime
import sys

import xlwt


def sheet_with(book, name, rows):
    sheet = book.add_sheet(name)
    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value is None:
                continue
            if isinstance(value, datetime.date):
                sheet.write(r, c, value, date)
            else:
                sheet.write(r, c, value)
    return sheet


HEADINGS = ["CODE", "NAME", "QTY", "DAY", "KI_SQLSTATUS", "KI_SQLMSG", "KI_SQLMSG_OK"]

KINDS = {
    # Typed cells, a refused value, rows after an empty first cell.
    "echo": [("DATA", [HEADINGS,
                       ["A1", "Acme", 12.5, datetime.date(2007, 11, 6), "x"],
                       ["A2", None, 3, None],
                       ["A3", "Bad qty", "abc", None],
                       ["A4", "Crème", None, datetime.date(2000, 2, 29)],
                       [None, "after the end"],
                       ["A6", "never read"]]),
             ("Other", [["X"], ["Y"]])],
    "nodata": [("Sheet1", [["CODE"], ["A"]])],
    "empty": [("DATA", [])],
    "headings": [("data", [HEADINGS])],
    "blankfirst": [("DATA", [HEADINGS, ["B1"], ["   ", "blank"], ["B3"]])],
    "firstcolumn": [("DATA", [["KI_SQLSTATUS", "CODE", "KI_SQLMSG"], ["old", "F1"], ["old", "F2"]])],
    "noresults": [("DATA", [["CODE", "NAME"], ["N1", "one"]])],
    "hundred": [("DATA", [["CODE", "KI_SQLSTATUS"]] + [["R%03d" % i] for i in range(1, 101)])],
}

def write_xlsx(kind, out):
    import openpyxl
    book = openpyxl.Workbook()
    book.remove(book.active)
    for name, rows in KINDS[kind]:
        sheet = book.create_sheet(name)
        for r, row in enumerate(rows, start=1):
            for c, value in enumerate(row, start=1):
                if value is not None:
                    sheet.cell(r, c, value)
                    if isinstance(value, datetime.date):
                        sheet.cell(r, c).number_format = "yyyy-mm-dd"
    book.save(out)


if __name__ == "__main__":
    kind, out = sys.argv[1], sys.argv[2]
    if out.lower().endswith(".xlsx"):
        write_xlsx(kind, out)
        sys.exit(0)
    book = xlwt.Workbook()
    for name, rows in KINDS[kind]:
        sheet_with(book, name, rows)
    book.save(out)
