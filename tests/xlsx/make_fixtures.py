"""Writes the .xlsx workbooks the codec's tests read: with openpyxl (an independent
producer) and, for forms openpyxl does not write, as packages put together from XML here.
make_fixtures.py OUTDIR"""
import datetime
import os
import sys
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.utils.datetime import CALENDAR_MAC_1904

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
RESULTS = ["KI_SQLSTATUS", "KI_SQLMSG", "KI_SQLMSG_OK"]


def basic():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "DATA"
    sheet.append(["CODE", "QTY", "DAY", "STAMP", "FLAG", "NOTE", "TWICE"] + RESULTS)
    sheet.append(["A1", 12.5, datetime.date(2007, 11, 6), datetime.datetime(2024, 2, 29, 13, 45, 30), True,
                  "Crème ✓", "=B2*2", "old"])
    sheet.append(["A2", -3, None, None, False, "#N/A", None])
    sheet.append(["A3", 1e20, datetime.date(1900, 3, 1), datetime.datetime(1999, 12, 31, 23, 59, 59), None,
                  "  spaced  "])
    sheet["H4"] = "=1/0"  # a formula where a result goes
    other = book.create_sheet("Other")
    for row in [["k", "v"], ["a", 1], ["b", 3]]:
        other.append(row)
    chart = BarChart()
    chart.add_data(Reference(other, min_col=2, min_row=1, max_row=3), titles_from_data=True)
    other.add_chart(chart, "D2")
    book.save(os.path.join(out, "openpyxl-basic.xlsx"))


def mac1904():
    book = openpyxl.Workbook()
    book.epoch = CALENDAR_MAC_1904
    sheet = book.active
    sheet.title = "Data"
    sheet.append(["CODE", "DAY"])
    sheet.append(["M1", datetime.date(2007, 11, 6)])
    sheet.append(["M2", datetime.datetime(1904, 1, 1, 6, 0)])
    book.save(os.path.join(out, "openpyxl-1904.xlsx"))


MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"


def package(name, sheet_xml, sst=None, styles=None, calc_chain=None, sheet_target="worksheets/sheet1.xml",
            workbook_pr="", prefix=""):
    """A minimal package whose worksheet DATA holds sheet_xml's rows (inside sheetData)."""
    p = prefix + ":" if prefix else ""
    xmlns = 'xmlns%s="%s"' % (":" + prefix if prefix else "", MAIN)
    parts = {}
    overrides = ['<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>',
                 '<Override PartName="/xl/%s" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % sheet_target]
    rels = ['<Relationship Id="rId9" Type="%s/worksheet" Target="%s"/>' % (REL, sheet_target)]
    if sst is not None:
        parts["xl/sharedStrings.xml"] = '<sst xmlns="%s">%s</sst>' % (MAIN, "".join("<si>%s</si>" % s for s in sst))
        rels.append('<Relationship Id="rId2" Type="%s/sharedStrings" Target="/xl/sharedStrings.xml"/>' % REL)
    if styles is not None:
        parts["xl/styles.xml"] = '<styleSheet xmlns="%s">%s</styleSheet>' % (MAIN, styles)
        rels.append('<Relationship Id="rId3" Type="%s/styles" Target="styles.xml"/>' % REL)
    if calc_chain is not None:
        parts["xl/calcChain.xml"] = '<calcChain xmlns="%s">%s</calcChain>' % (MAIN, calc_chain)
        rels.append('<Relationship Id="rId4" Type="%s/calcChain" Target="calcChain.xml"/>' % REL)
        overrides.append('<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>')
    parts["[Content_Types].xml"] = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                                    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                                    '<Default Extension="xml" ContentType="application/xml"/>%s</Types>' % "".join(overrides))
    parts["_rels/.rels"] = ('<Relationships xmlns="%s"><Relationship Id="r1" Type="%s/officeDocument" '
                            'Target="xl/workbook.xml"/></Relationships>' % (PKG_REL, REL))
    parts["xl/workbook.xml"] = ('<workbook xmlns="%s" xmlns:r="%s">%s<sheets><sheet name="Data" sheetId="7" r:id="rId9"/>'
                                '</sheets></workbook>' % (MAIN, REL, workbook_pr))
    parts["xl/_rels/workbook.xml.rels"] = '<Relationships xmlns="%s">%s</Relationships>' % (PKG_REL, "".join(rels))
    parts["xl/" + sheet_target] = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<%sworksheet %s>'
                                   '<%sdimension ref="A1:C3"/><%ssheetData>%s</%ssheetData></%sworksheet>'
                                   % (p, xmlns, p, p, sheet_xml.replace("<", "<" + p).replace("<" + p + "/", "</" + p), p, p))
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
        for part, text in parts.items():
            z.writestr(part, text)


STYLES = ('<numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd"/>'
          '<numFmt numFmtId="165" formatCode="&quot;day&quot;0"/><numFmt numFmtId="166" formatCode="[Red]0.00"/></numFmts>'
          '<cellXfs count="6"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="14"/>'
          '<xf numFmtId="166"/><xf numFmtId="47"/></cellXfs>')

# Rows and cells without r, shared strings with runs and phonetic text, inline strings,
# escapes, ISO dates, styles that do and do not show dates, formulas with cached values.
package("forms.xlsx",
        '<row><c t="s"><v>0</v></c><c t="s"><v>1</v></c><c t="inlineStr"><is><t>C</t></is></c><c t="s"><v>2</v></c></row>'
        '<row><c t="s"><v>3</v></c><c s="1"><v>45351.57326388889</v></c><c s="2"><v>7</v></c><c s="3"><v>60</v></c></row>'
        '<row r="4"><c r="A4" t="inlineStr"><is><r><t>in</t></r><r><t xml:space="preserve">line </t></r></is></c>'
        '<c r="B4" t="d"><v>2024-02-29T13:45:30</v></c><c r="C4" s="4"><v>1.5E+3</v></c><c r="D4" s="5"><v>0.5</v></c></row>'
        '<row r="5"><c r="A5" t="str"><f>"a"&amp;"b"</f><v>ab</v></c><c r="B5"><f>1+1</f><v></v></c>'
        '<c r="C5" t="s"><v>4</v></c><c r="D5" t="e"><v>#REF!</v></c></row>'
        '<row r="6"><c r="A6" t="s"><v>5</v></c><c r="B6" t="b"><v>0</v></c><c r="C6" s="1"/></row>',
        sst=["<t>CODE</t>", "<t>NAME</t>", "<r><rPr><b/></rPr><t>DA</t></r><r><t>Y</t></r><rPh><t>ignored</t></rPh>",
             "<t>R1</t>", "<t>line_x000D_break _x005F_x0041_ _x0041_</t>", "<t xml:space=\"preserve\"> </t>"],
        styles=STYLES, prefix="x", sheet_target="sheets/data.xml")

# A formula in the result column, listed in the calculation chain; a shared formula master.
package("formulas.xlsx",
        '<row r="1"><c r="A1" t="inlineStr"><is><t>CODE</t></is></c><c r="B1" t="inlineStr"><is><t>KI_SQLSTATUS</t></is></c>'
        '<c r="C1" t="inlineStr"><is><t>KI_SQLMSG</t></is></c></row>'
        '<row r="2"><c r="A2"><v>1</v></c><c r="B2"><f>A2*2</f><v>2</v></c></row>'
        '<row r="3"><c r="A3"><v>2</v></c><c r="C3"><f t="shared" ref="C3:C4" si="0">A3*10</f><v>20</v></c></row>'
        '<row r="4"><c r="A4"><v>3</v></c><c r="C4"><f t="shared" si="0"/><v>30</v></c></row>',
        calc_chain='<c r="B2" i="7"/><c r="C3"/><c r="C4"/>', workbook_pr='<workbookPr date1904="false"/>')

basic()
mac1904()
