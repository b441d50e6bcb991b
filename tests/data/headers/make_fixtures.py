#!/usr/bin/python3
"""Writes the header and footer transfer fixtures into this folder.

One small .docx per shape of headers and footers. Every shape serves as a
template and as a target: each header and footer text names its shape, its
section and its position ("FIRST S2 HEADER EVEN"), and each body paragraph
names its shape, so that a copied text shows where it came from. The XML is
written here, so that each file holds exactly the shape its name says:

    primary   two sections, each with a primary header and footer
    first     two sections, each also with a first-page header and footer
    even      two sections, primary and even-page ones, odd and even pages on
    all       two sections with all three, different first page, odd and even
    shared    two sections whose references point at one header and one footer part
    inherit   two sections; the second has no references and shows the first's
    none      two sections without any header or footer
    rich      two sections: a header of a table and a PAGE field, a footer with
              an inline image and a NUMPAGES field, a header that starts with an
              empty paragraph before a table, a footer with a floating image and
              a simple PAGE field
    one       one section with a primary header and footer
    onefirst  one section with primary and first-page headers and footers, and
              a distinct first page
    contents  one section with a primary header and footer, a table of contents
              and an index (which the office holds as sections of its text)
    continuous two sections with their own primary headers and footers, the
              second starting on the same page (a continuous section break)
    comment   two sections with primary headers and footers, and a comment on
              two words of the body
    textbox   two sections with primary headers and footers; the first header
              also holds a floating text box (which this engine cannot copy)

Run with /usr/bin/python3 tests/data/headers/make_fixtures.py (no office needed).
"""

import os
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from make_fixtures import W, page_field, para, png, run, sect, story, table  # noqa: E402

POSITIONS = {"default": "PRIMARY", "first": "FIRST", "even": "EVEN"}
PACKAGE = "http://schemas.openxmlformats.org/package/2006/relationships"
OFFICE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
WML = "application/vnd.openxmlformats-officedocument.wordprocessingml"


def image(rid, name, floating=False):
    """A picture in a run: inline, or floating at the page's top right."""
    emu = 360000  # 1 cm
    wp = 'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"'
    if floating:
        start = (f'<wp:anchor {wp} distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="1" '
                 'behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>'
                 '<wp:positionH relativeFrom="page"><wp:posOffset>5400000</wp:posOffset></wp:positionH>'
                 '<wp:positionV relativeFrom="page"><wp:posOffset>180000</wp:posOffset></wp:positionV>'
                 f'<wp:extent cx="{emu}" cy="{emu}"/><wp:wrapNone/><wp:docPr id="2" name="{name}"/>')
        end = '</wp:anchor>'
    else:
        start = (f'<wp:inline {wp} distT="0" distB="0" distL="0" distR="0">'
                 f'<wp:extent cx="{emu}" cy="{emu}"/><wp:docPr id="1" name="{name}"/>')
        end = '</wp:inline>'
    return ('<w:r><w:drawing>' + start
            + '<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
            '<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
            '<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">'
            f'<pic:nvPicPr><pic:cNvPr id="1" name="{name}"/><pic:cNvPicPr/></pic:nvPicPr>'
            f'<pic:blipFill><a:blip r:embed="{rid}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            f'<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{emu}" cy="{emu}"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>'
            '</pic:pic></a:graphicData></a:graphic>' + end + '</w:drawing></w:r>')


def text_box(text):
    """A floating text box in a run, as Word 2010 and later write one."""
    emu = 1800000
    return ('<w:r><w:drawing>'
            '<wp:anchor xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
            'distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="2" behindDoc="0" locked="0" '
            'layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>'
            '<wp:positionH relativeFrom="page"><wp:posOffset>4000000</wp:posOffset></wp:positionH>'
            '<wp:positionV relativeFrom="page"><wp:posOffset>200000</wp:posOffset></wp:positionV>'
            f'<wp:extent cx="{emu}" cy="360000"/><wp:wrapNone/><wp:docPr id="3" name="Text Box 3"/>'
            '<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
            '<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
            '<wps:wsp xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
            '<wps:cNvSpPr txBox="1"/><wps:spPr><a:xfrm><a:off x="0" y="0"/>'
            f'<a:ext cx="{emu}" cy="360000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
            '<a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill></wps:spPr>'
            f'<wps:txbx><w:txbxContent>{para(run(text))}</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>'
            '</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>')


def numpages_field():
    return ('<w:r><w:fldChar w:fldCharType="begin"/></w:r>'
            '<w:r><w:instrText xml:space="preserve"> NUMPAGES </w:instrText></w:r>'
            '<w:r><w:fldChar w:fldCharType="separate"/></w:r>'
            '<w:r><w:t>2</w:t></w:r>'
            '<w:r><w:fldChar w:fldCharType="end"/></w:r>')


def simple_page_field():
    return '<w:fldSimple w:instr=" PAGE "><w:r><w:t>1</w:t></w:r></w:fldSimple>'


def label(shape, section, kind, position):
    return f"{shape.upper()} S{section} {kind.upper()} {POSITIONS[position]}"


def write_package(name, body, stories, even_and_odd=False, media=None, parts=None):
    """stories: rid -> (kind, xml content, {image rid: media name}); media: name -> bytes;
    parts: more parts of the document, rid -> (kind, xml) as word/{kind}.xml."""
    media = media or {}
    parts = parts or {}
    rel = '<Relationship Id="{}" Type="' + OFFICE + '/{}" Target="{}"/>'

    def rels(items):
        return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="{PACKAGE}">'
                + "".join(rel.format(*i) for i in items) + "</Relationships>")

    content_types = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Default Extension="png" ContentType="image/png"/>'
        f'<Override PartName="/word/document.xml" ContentType="{WML}.document.main+xml"/>'
        f'<Override PartName="/word/settings.xml" ContentType="{WML}.settings+xml"/>'
        + "".join(f'<Override PartName="/word/{rid}.xml" ContentType="{WML}.{kind}+xml"/>'
                  for rid, (kind, _, _) in stories.items())
        + "".join(f'<Override PartName="/word/{kind}.xml" ContentType="{WML}.{kind}+xml"/>'
                  for kind, _ in parts.values())
        + "</Types>")
    settings = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:settings {W}>'
                + ("<w:evenAndOddHeaders/>" if even_and_odd else "") + "</w:settings>")
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                f"<w:document {W}><w:body>{body}</w:body></w:document>")
    with zipfile.ZipFile(os.path.join(HERE, name), "w", zipfile.ZIP_DEFLATED) as z:
        write = z.writestr

        def dated(entry, data):
            # A fixed date, so that writing the fixtures again changes no byte.
            write(zipfile.ZipInfo(entry, date_time=(2024, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
        z.writestr = dated
        z.writestr("[Content_Types].xml", content_types)
        z.writestr("_rels/.rels", rels([("rId1", "officeDocument", "word/document.xml")]))
        z.writestr("word/document.xml", document)
        z.writestr("word/_rels/document.xml.rels",
                   rels([("rIdSettings", "settings", "settings.xml")]
                        + [(rid, kind, f"{rid}.xml") for rid, (kind, _, _) in stories.items()]
                        + [(rid, kind, f"{kind}.xml") for rid, (kind, _) in parts.items()]))
        z.writestr("word/settings.xml", settings)
        for rid, (kind, content, images) in stories.items():
            z.writestr(f"word/{rid}.xml", story(kind, content))
            if images:
                z.writestr(f"word/_rels/{rid}.xml.rels",
                           rels([(i, "image", f"media/{m}") for i, m in images.items()]))
        for kind, xml in parts.values():
            z.writestr(f"word/{kind}.xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' + xml)
        for m, data in media.items():
            z.writestr(f"word/media/{m}", data)


def shape(name, sections, even_and_odd=False, title_page=False, continuous=(), first_body=""):
    """sections: per section, the positions it has headers and footers for
    (a list of "default", "first", "even"), or None for no references;
    continuous: the numbers of the sections that start on the same page."""
    stories = {}
    sect_props = []
    for s, positions in enumerate(sections, start=1):
        refs = []
        for position in positions or []:
            for kind in ("header", "footer"):
                rid = f"{kind[0]}{s}{position[0]}"
                stories[rid] = (kind, para(run(label(name, s, kind, position))), None)
                refs.append((kind, position, rid))
        sect_props.append(sect(refs, title_page=title_page, next_page=s not in continuous))
    write_shape(name, sect_props, stories, even_and_odd, first_body=first_body)


def contents():
    """A table of contents as Word writes one (a content control around a TOC
    field whose result links to the headings), two headings, and an index
    (an INDEX field) of the entries marked in them."""
    def field(code, result):
        return ('<w:r><w:fldChar w:fldCharType="begin"/></w:r>'
                f'<w:r><w:instrText xml:space="preserve"> {code} </w:instrText></w:r>'
                f'<w:r><w:fldChar w:fldCharType="separate"/></w:r>{result}'
                '<w:r><w:fldChar w:fldCharType="end"/></w:r>')

    def entry(n, text):
        return (f'<w:p><w:pPr><w:pStyle w:val="TOC1"/><w:tabs><w:tab w:val="right" w:leader="dot" w:pos="9350"/>'
                f'</w:tabs></w:pPr><w:hyperlink w:anchor="_Toc{n}">{run(text)}<w:r><w:tab/></w:r>{run("1")}'
                '</w:hyperlink></w:p>')

    toc = ('<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val="Table of Contents"/><w:docPartUnique/>'
           '</w:docPartObj></w:sdtPr><w:sdtContent>'
           '<w:p><w:pPr><w:pStyle w:val="TOC1"/><w:tabs><w:tab w:val="right" w:leader="dot" w:pos="9350"/></w:tabs>'
           '</w:pPr><w:r><w:fldChar w:fldCharType="begin"/></w:r>'
           '<w:r><w:instrText xml:space="preserve"> TOC \\o "1-3" \\h \\z \\u </w:instrText></w:r>'
           '<w:r><w:fldChar w:fldCharType="separate"/></w:r>'
           '<w:hyperlink w:anchor="_Toc1">' + run("Chapter one") + '<w:r><w:tab/></w:r>' + run("1") + '</w:hyperlink></w:p>'
           + entry(2, "Chapter two")
           + '<w:p><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p></w:sdtContent></w:sdt>')

    def heading(n, text):
        return (f'<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:bookmarkStart w:id="{n}" w:name="_Toc{n}"/>'
                f'{run(text)}<w:r><w:fldChar w:fldCharType="begin"/></w:r>'
                f'<w:r><w:instrText xml:space="preserve"> XE "{text}" </w:instrText></w:r>'
                f'<w:r><w:fldChar w:fldCharType="end"/></w:r><w:bookmarkEnd w:id="{n}"/></w:p>')
    index = ('<w:p>' + field('INDEX \\e "\t" \\c "1"', run("Chapter one") + '<w:r><w:tab/></w:r>' + run("1"))
             + '</w:p>')
    return toc + heading(1, "Chapter one") + para(run("Text of chapter one.")) + heading(2, "Chapter two") + index


def write_shape(name, sect_props, stories, even_and_odd=False, media=None, first_body="", parts=None):
    """Each section one paragraph (after first_body in the first), which holds
    the section's properties as Word writes them (the last section's stand at
    the body's end)."""
    body = first_body
    for s, props in enumerate(sect_props, start=1):
        text = run(f"{name} body section {s}")
        body += para(text, ppr=props) if s < len(sect_props) else para(text) + props
    write_package(f"{name}.docx", body, stories, even_and_odd, media, parts)


def main():
    shape("primary", [["default"], ["default"]])
    shape("first", [["default", "first"], ["default", "first"]], title_page=True)
    shape("even", [["default", "even"], ["default", "even"]], even_and_odd=True)
    shape("all", [["default", "first", "even"], ["default", "first", "even"]], even_and_odd=True, title_page=True)
    shape("inherit", [["default", "first", "even"], None], even_and_odd=True, title_page=True)
    shape("none", [None, None])
    shape("one", [["default"]])
    shape("onefirst", [["default", "first"]], title_page=True)
    shape("contents", [["default"]], first_body=contents())
    shape("continuous", [["default"], ["default"]], continuous=(2,))

    # One header part and one footer part, referenced by both sections.
    stories = {"hs": ("header", para(run("SHARED HEADER")), None),
               "fs": ("footer", para(run("SHARED FOOTER")), None)}
    refs = [("header", "default", "hs"), ("footer", "default", "fs")]
    write_shape("shared", [sect(refs), sect(refs)], stories)

    # Content of every kind a header holds.
    stories = {
        "h1": ("header", table("RICH S1 HEADER TABLE", "cell") + para(run("RICH S1 HEADER PAGE "), page_field()),
               None),
        "f1": ("footer", para(image("rIdLogo", "logo.png"), run("RICH S1 FOOTER IMAGE of "), numpages_field()),
               {"rIdLogo": "logo.png"}),
        "h2": ("header", para() + table("RICH S2 HEADER AFTER EMPTY", "cell") + para(), None),
        "f2": ("footer", para(image("rIdMark", "mark.png", floating=True), run("RICH S2 FOOTER PAGE "),
                              simple_page_field()), {"rIdMark": "mark.png"}),
    }
    write_shape("rich", [sect([("header", "default", "h1"), ("footer", "default", "f1")]),
                         sect([("header", "default", "h2"), ("footer", "default", "f2")])],
                stories, media={"logo.png": png(8, 8, (200, 30, 30)), "mark.png": png(8, 8, (30, 30, 200))})

    # A floating text box in the first section's header, beside its text.
    stories = {}
    for s in (1, 2):
        for kind in ("header", "footer"):
            runs = run(label("textbox", s, kind, "default"))
            if s == 1 and kind == "header":
                runs = text_box("TEXTBOX S1 HEADER BOX") + runs
            stories[f"{kind[0]}{s}d"] = (kind, para(runs), None)
    write_shape("textbox", [sect([("header", "default", "h1d"), ("footer", "default", "f1d")]),
                            sect([("header", "default", "h2d"), ("footer", "default", "f2d")])], stories)

    # A comment on two words of the body, in a document with headers.
    comment = ('<w:p><w:r><w:t xml:space="preserve">comment body section 1 with </w:t></w:r>'
               '<w:commentRangeStart w:id="7"/><w:r><w:t>commented words</w:t></w:r><w:commentRangeEnd w:id="7"/>'
               '<w:r><w:commentReference w:id="7"/></w:r><w:r><w:t xml:space="preserve"> in it.</w:t></w:r></w:p>'
               + para(run("Second paragraph.")))  # then the section's own paragraph
    comments = (f'<w:comments {W}><w:comment w:id="7" w:author="Reviewer" w:initials="R" '
                'w:date="2024-05-06T10:00:00Z">' + para(run("COMMENT TEXT of the reviewer")) + '</w:comment></w:comments>')
    stories = {}
    for s in (1, 2):
        for kind in ("header", "footer"):
            stories[f"{kind[0]}{s}d"] = (kind, para(run(label("comment", s, kind, "default"))), None)
    write_shape("comment", [sect([("header", "default", "h1d"), ("footer", "default", "f1d")]),
                            sect([("header", "default", "h2d"), ("footer", "default", "f2d")])],
                stories, first_body=comment, parts={"rIdComments": ("comments", comments)})

    for name in sorted(os.listdir(HERE)):
        if name.endswith(".docx"):
            print("%8d  %s" % (os.path.getsize(os.path.join(HERE, name)), name))


if __name__ == "__main__":
    main()
