"""Writes damaged and hostile .xlsx files, one per case, into OUTDIR: hostile.py OUTDIR
[million]. With "million", only a worksheet of a million rows."""
import io
import os
import sys
import zipfile

out = sys.argv[1]
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
ROWS = '<row r="1"><c r="A1" t="inlineStr"><is><t>CODE</t></is></c></row><row r="2"><c r="A2"><v>1</v></c></row>'


def parts(sheet=None, sst=None, drop=(), extra=()):
    p = {
        "[Content_Types].xml": '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        "_rels/.rels": '<Relationships xmlns="%s"><Relationship Id="r1" Type="%s/officeDocument" '
                       'Target="xl/workbook.xml"/></Relationships>' % (PKG, REL),
        "xl/workbook.xml": '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="DATA" sheetId="1" r:id="s1"/>'
                           '</sheets></workbook>' % (MAIN, REL),
        "xl/_rels/workbook.xml.rels": '<Relationships xmlns="%s"><Relationship Id="s1" Type="%s/worksheet" '
                                      'Target="worksheets/sheet1.xml"/><Relationship Id="s2" Type="%s/sharedStrings" '
                                      'Target="sharedStrings.xml"/></Relationships>' % (PKG, REL, REL),
        "xl/worksheets/sheet1.xml": sheet if sheet is not None else
        '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, ROWS),
        "xl/sharedStrings.xml": '<sst xmlns="%s">%s</sst>' % (MAIN, sst or "<si><t>x</t></si>"),
    }
    for name in drop:
        del p[name]
    return list(p.items()) + list(extra)


def write(name, entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for part, text in entries:
            z.writestr(part, text)
    data = buffer.getvalue()
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    return data


def sheet(rows):
    return '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, rows)


os.makedirs(out, exist_ok=True)
if sys.argv[2:] == ["million"]:
    rows = "".join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (i, i, i) for i in range(2, 1000001))
    write("million.xlsx", parts(sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>CODE</t></is></c></row>' + rows)))
    sys.exit(0)

open(os.path.join(out, "text.xlsx"), "w").write("CODE,NAME\r\nA,b\r\n")
open(os.path.join(out, "encrypted.xlsx"), "wb").write(bytes.fromhex("D0CF11E0A1B11AE1") + bytes(504))
good = write("good.xlsx", parts())
open(os.path.join(out, "truncated.xlsx"), "wb").write(good[: len(good) // 2])
write("no-workbook.xlsx", parts(drop=["xl/workbook.xml"]))
write("no-rels.xlsx", parts(drop=["_rels/.rels"]))
write("no-sheet.xlsx", parts(drop=["xl/worksheets/sheet1.xml"]))
write("malformed.xlsx", parts(sheet('<row r="1"><c r="A1"><v>1</v></row>')))
write("doctype.xlsx", parts(
    '<!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>'
    + sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>&b;</t></is></c></row>')))
write("bomb.xlsx", parts(sheet(ROWS + " " * (40 << 20))))
write("duplicate.xlsx", parts(extra=[("XL/Workbook.xml", "<workbook/>")]))
write("bad-string.xlsx", parts(sheet(ROWS + '<row r="3"><c r="A3" t="s"><v>99</v></c></row>')))
write("bad-number.xlsx", parts(sheet(ROWS + '<row r="3"><c r="A3"><v>1,5</v></c></row>')))
write("rows-out-of-order.xlsx", parts(sheet(ROWS + '<row r="2"><c r="B2"><v>1</v></c></row>')))
write("cells-out-of-order.xlsx", parts(sheet('<row r="1"><c r="B1"><v>1</v></c><c r="A1"><v>1</v></c></row>')))
write("beyond-xfd.xlsx", parts(sheet('<row r="1"><c r="XFE1"><v>1</v></c></row>')))
write("not-a-worksheet.xlsx", parts('<html xmlns="http://www.w3.org/1999/xhtml"/>'))
stored = bytearray(write("crc.xlsx", parts(sheet(ROWS + "<!--" + "z" * 200 + "-->")), zipfile.ZIP_STORED))
stored[stored.find(b"zzzz")] = ord("y")
open(os.path.join(out, "crc.xlsx"), "wb").write(bytes(stored))
