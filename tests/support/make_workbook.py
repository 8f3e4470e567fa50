#!/usr/bin/python3
"""Writes the workbooks that the tests read, with xlwt (an independent producer of .xls
files): make_workbook.py KIND OUT.xls [ROWS]; the importers' kinds also as .xlsx, with
openpyxl: make_workbook.py KIND OUT.xlsx

xlwt writes numbers as RK, MULRK or NUMBER records, booleans as BOOLERR, None with a style
as BLANK or MULBLANK, and texts into the shared string table.

Kinds for the importers: echo, nodata, headings, blankfirst, firstcolumn, noresults,
hundred, batched (see KINDS).
Kinds for the workbook codec: basic, 1904, longtext, sheets.
Kinds for the reliability tests:
  rows         a DATA sheet with CODE, KI_SQLSTATUS, KI_SQLMSG and ROWS rows (3 by default)
  loop         the workbook stream's sector chain runs back into itself
  huge-stream  the workbook stream declares itself 4 GiB long
  huge-record  a record declares 65535 bytes where the stream has far fewer left
  sst-lie      the shared string table claims 4294967295 strings
The damaged ones start from a "rows" workbook and change only what their name says.
"""
import datetime
import struct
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
    # For KI_UPLOAD_MIXED in batches of 4: accepted, refused, raising and answerless rows
    # at a batch's first, middle and last place, empty cells (Null), numbers and text in
    # one column, and a last batch of 3.
    "batched": [("DATA", [["CODE", "NAME", "QTY", "KI_SQLSTATUS", "KI_SQLMSG", "KI_SQLMSG_OK"],
                          ["A01", "one", 1], ["A02", None, None], ["A03", "three", 3], ["A04", "four", "4"],
                          ["B05", "RAISE", 5], ["B06", "six", -6], ["B07", None, 7], ["B08", "eight", 8],
                          ["C09", "nine", 9], ["C10", "RAISE", 10], ["C11", "NONE", 11], ["C12", "x", -1],
                          ["D13", "RAISE", 13], ["D14", "ok", 14], ["D15", "ok", "abc"], ["D16", "RAISE", 16],
                          ["E17", "NONE", None], ["E18", "ok", 18], ["E19", "ok", True]])],
}


DAY = xlwt.easyxf(num_format_str="YYYY-MM-DD")
STAMP = xlwt.easyxf(num_format_str="YYYY-MM-DD HH:MM:SS")
TIME = xlwt.easyxf(num_format_str="HH:MM")
BOLD = xlwt.easyxf("font: bold on")
SHADED = xlwt.easyxf("pattern: pattern solid, fore_colour yellow")


def basic(path):
    book = xlwt.Workbook()
    other = book.add_sheet("Other")
    other.write(0, 0, "Elsewhere")
    other.write(1, 0, 99)
    data = book.add_sheet("Data")
    headings = ["Code", "Name", "Qty", "Day", "Price", "Flag", 12, None, "Stamp", "Note",
                "KI_SQLSTATUS", "KI_SQLMSG"]
    for col, heading in enumerate(headings):
        if heading is not None:
            data.write(0, col, heading, BOLD)
    rows = [
        ("A-1", "Grüße", 10, datetime.date(2024, 3, 1), 2.5, True, 7, None,
         datetime.datetime(2024, 3, 1, 13, 45, 30), "plain"),
        ("A-2", "日本語", -3, datetime.date(1900, 1, 1), 3.14159, False, 0, None,
         datetime.datetime(1999, 12, 31, 23, 59, 59), ""),
        ("A-3", "", 0, datetime.date(1900, 3, 1), 1e20, True, None, None,
         datetime.datetime(2000, 2, 29, 0, 0, 0), "x"),
        ("A-4", "Tab\there", 123456789, datetime.date(2099, 12, 31), -0.001, False, 1, None,
         datetime.datetime(2024, 1, 1, 6, 0, 0), None),
    ]
    for r, values in enumerate(rows, start=1):
        for col, value in enumerate(values):
            style = DAY if col == 3 else STAMP if col == 8 else xlwt.Style.default_style
            if value is None:
                continue
            data.write(r, col, value, style)
    # A run of styled empty cells (MULBLANK) and a single one (BLANK) in row 2.
    for col in (10, 11, 12):
        data.write(2, col, None, SHADED)
    data.write(3, 14, None, SHADED)
    # Formulas: xlwt stores no computed result (an empty text).
    data.write(1, 13, xlwt.Formula("C2*2"))
    # Row 6 has an empty first cell; rows 7 and 8 hold data again.
    data.write(5, 1, "after gap")
    data.write(6, 0, "A-7")
    data.write(7, 0, "A-8")
    data.write(7, 2, 8)
    data.write(7, 3, 0.5, TIME)
    book.save(path)


def dates1904(path):
    book = xlwt.Workbook()
    book.dates_1904 = True
    sheet = book.add_sheet("DATA")
    sheet.write(0, 0, "Day")
    sheet.write(1, 0, datetime.date(2024, 3, 1), DAY)
    sheet.write(2, 0, datetime.date(1904, 1, 1), DAY)
    sheet.write(3, 0, datetime.datetime(2010, 6, 15, 8, 30, 0), STAMP)
    book.save(path)


def long_text(path):
    book = xlwt.Workbook()
    sheet = book.add_sheet("DATA")
    sheet.write(0, 0, "Text")
    sheet.write(1, 0, "".join(chr(ord("a") + i % 26) for i in range(9000)))
    sheet.write(2, 0, "".join(chr(0x3041 + i % 80) for i in range(9000)))
    sheet.write(3, 0, "é" * 8000 + "Ω" * 1000)
    for r in range(4, 400):
        sheet.write(r, 0, "row %d %s" % (r, "z" * (r % 50)))
    book.save(path)


def several_sheets(path):
    book = xlwt.Workbook()
    for index, name in enumerate(["First", "DATA", "Last", "Ärger"]):
        sheet = book.add_sheet(name)
        sheet.write(0, 0, "Code")
        sheet.write(0, 1, "KI_SQLSTATUS")
        for r in range(1, 60):
            sheet.write(r, 0, "%s-%d" % (name, r))
            sheet.write(r, 2, r * (index + 1))
    book.save(path)


FREE = 0xFFFFFFFF
END_OF_CHAIN = 0xFFFFFFFE


def rows_workbook(path, rows):
    book = xlwt.Workbook()
    sheet = book.add_sheet("DATA")
    for col, heading in enumerate(["CODE", "KI_SQLSTATUS", "KI_SQLMSG"]):
        sheet.write(0, col, heading)
    for r in range(1, rows + 1):
        sheet.write(r, 0, "R%04d" % r)
    book.save(path)


class Compound:
    """Just enough of a compound file to find and change the workbook stream."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.sector_size = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        fat_sectors, self.directory = struct.unpack_from("<II", data, 0x2C)
        self.fat_places = [struct.unpack_from("<I", data, 0x4C + 4 * i)[0] for i in range(fat_sectors)]

    def offset(self, sector):
        return 512 + sector * self.sector_size

    def fat_offset(self, index):
        per_sector = self.sector_size // 4
        return self.offset(self.fat_places[index // per_sector]) + 4 * (index % per_sector)

    def next_sector(self, sector):
        return struct.unpack_from("<I", self.data, self.fat_offset(sector))[0]

    def workbook_entry(self):
        for i in range(self.sector_size // 128):
            entry = self.offset(self.directory) + 128 * i
            length = struct.unpack_from("<H", self.data, entry + 64)[0]
            name = bytes(self.data[entry:entry + max(length - 2, 0)]).decode("utf-16-le")
            if name == "Workbook":
                return entry
        raise SystemExit("no Workbook stream")

    def chain(self, start):
        sectors = []
        while start not in (FREE, END_OF_CHAIN):
            sectors.append(start)
            start = self.next_sector(start)
        return sectors

    def stream_offsets(self):
        """File offset of every byte of the workbook stream, in stream order."""
        entry = self.workbook_entry()
        start, size = struct.unpack_from("<II", self.data, entry + 0x74)
        offsets = []
        for sector in self.chain(start):
            offsets.extend(range(self.offset(sector), self.offset(sector) + self.sector_size))
        return offsets[:size]

    def records(self):
        """(stream position, type, length) of every BIFF record."""
        offsets = self.stream_offsets()
        stream = bytes(self.data[o] for o in offsets)
        position = 0
        while position + 4 <= len(stream):
            kind, length = struct.unpack_from("<HH", stream, position)
            yield position, kind, length
            position += 4 + length

    def put_in_stream(self, position, fmt, *values):
        packed = struct.pack(fmt, *values)
        offsets = self.stream_offsets()
        for i, byte in enumerate(packed):
            self.data[offsets[position + i]] = byte


def damage(path, kind):
    with open(path, "rb") as f:
        book = Compound(f.read())
    entry = book.workbook_entry()
    if kind == "loop":
        start = struct.unpack_from("<I", book.data, entry + 0x74)[0]
        last = book.chain(start)[-1]
        struct.pack_into("<I", book.data, book.fat_offset(last), start)
    elif kind == "huge-stream":
        struct.pack_into("<I", book.data, entry + 0x78, 0xFFFFFFF0)
    elif kind in ("huge-record", "sst-lie"):
        sst = [(position, length) for position, kind_, length in book.records() if kind_ == 0x00FC]
        if not sst:
            raise SystemExit("no shared string table")
        position, _ = sst[0]
        if kind == "huge-record":
            book.put_in_stream(position + 2, "<H", 0xFFFF)
        else:
            book.put_in_stream(position + 4, "<II", 0xFFFFFFFF, 0xFFFFFFFF)
    else:
        raise SystemExit("unknown kind " + kind)
    with open(path, "wb") as f:
        f.write(book.data)


CODEC_KINDS = {"basic": basic, "1904": dates1904, "longtext": long_text, "sheets": several_sheets}
DAMAGED_KINDS = ("loop", "huge-stream", "huge-record", "sst-lie")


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


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind in KINDS and out.lower().endswith(".xlsx"):
        write_xlsx(kind, out)
    elif kind in KINDS:
        book = xlwt.Workbook()
        for name, rows in KINDS[kind]:
            sheet_with(book, name, rows)
        book.save(out)
    elif kind in CODEC_KINDS:
        CODEC_KINDS[kind](out)
    elif kind == "rows" or kind in DAMAGED_KINDS:
        rows_workbook(out, int(sys.argv[3]) if len(sys.argv) > 3 else 3)
        if kind != "rows":
            damage(out, kind)
    else:
        raise SystemExit("unknown kind " + kind)


if __name__ == "__main__":
    main()
