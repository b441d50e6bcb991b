#!/usr/bin/python3
"""Writes the documents of the content-preservation tests into this folder.

Each holds the kinds of content office staff put into their documents and a
formatting run must bring back as it found them: notes with digit and letter
marks, fields, hyperlinks and bookmarks right before a full stop or ending in a
Latin letter, a list, a picture, a table at the very start, a title whose bold
comes from its paragraph style, a comment, a text box, two sections with
headers and footers; a body that is one table, and one that ends with a table;
tracked insertions and deletions holding full stops (tracking on, and off);
relative links and a linked picture; symbols; equations; Latin letters whose
face comes from a theme or a character style. The
WordprocessingML is written here by hand, as Word writes it, so that each case
is exactly what the tests look for. Run:

    /usr/bin/python3 tests/data/content/make_fixtures.py
"""

import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from make_fixtures import para, png, run  # noqa: E402

NS = {
    "w": "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "wp": "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "pic": "http://schemas.openxmlformats.org/drawingml/2006/picture",
    "wps": "http://schemas.microsoft.com/office/word/2010/wordprocessingShape",
    "mc": "http://schemas.openxmlformats.org/markup-compatibility/2006",
    "v": "urn:schemas-microsoft-com:vml",
    "o": "urn:schemas-microsoft-com:office:office",
}
XMLNS = " ".join(f'xmlns:{k}="{v}"' for k, v in NS.items())
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
CT = "application/vnd.openxmlformats-officedocument.wordprocessingml."


# ---------------------------------------------------------------------------
# Pieces of WordprocessingML

def complex_field(code, result):
    return ('<w:r><w:fldChar w:fldCharType="begin"/></w:r>'
            f'<w:r><w:instrText xml:space="preserve"> {code} </w:instrText></w:r>'
            '<w:r><w:fldChar w:fldCharType="separate"/></w:r>'
            f'{run(result)}'
            '<w:r><w:fldChar w:fldCharType="end"/></w:r>')


def simple_field(code, result):
    return f'<w:fldSimple w:instr=" {code} ">{run(result)}</w:fldSimple>'


def footnote_ref(n):
    return f'<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="{n}"/></w:r>'


def endnote_ref(n):
    return f'<w:r><w:rPr><w:rStyle w:val="EndnoteReference"/></w:rPr><w:endnoteReference w:id="{n}"/></w:r>'


LINK_STYLE = '<w:rStyle w:val="Hyperlink"/>'


def link(rid, text):
    return f'<w:hyperlink r:id="{rid}">{run(text, LINK_STYLE)}</w:hyperlink>'


def anchor_link(anchor, text):
    return f'<w:hyperlink w:anchor="{anchor}">{run(text, LINK_STYLE)}</w:hyperlink>'


def bookmark(n, name, text):
    return f'<w:bookmarkStart w:id="{n}" w:name="{name}"/>{run(text)}<w:bookmarkEnd w:id="{n}"/>'


def comment_on(n, text):
    return (f'<w:commentRangeStart w:id="{n}"/>{run(text)}<w:commentRangeEnd w:id="{n}"/>'
            f'<w:r><w:rPr><w:rStyle w:val="CommentReference"/></w:rPr><w:commentReference w:id="{n}"/></w:r>')


def cell(text, props="", ppr="", width=4000):
    return f'<w:tc><w:tcPr><w:tcW w:w="{width}" w:type="dxa"/></w:tcPr>{para(run(text, props), ppr=ppr)}</w:tc>'


def table(rows, props="", ppr=""):
    columns = len(rows[0])
    grid = "".join('<w:gridCol w:w="4000"/>' for _ in range(columns))
    body = "".join("<w:tr>" + "".join(cell(t, props, ppr) for t in row) + "</w:tr>" for row in rows)
    return (f'<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="0" w:type="auto"/>'
            '<w:tblBorders><w:top w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
            '<w:left w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
            '<w:bottom w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
            '<w:right w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
            '<w:insideH w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
            '<w:insideV w:val="single" w:sz="4" w:space="0" w:color="auto"/></w:tblBorders>'
            f'</w:tblPr><w:tblGrid>{grid}</w:tblGrid>{body}</w:tbl>')


def numbered(text):
    return para(run(text), ppr='<w:pStyle w:val="ListParagraph"/><w:numPr><w:ilvl w:val="0"/>'
                              '<w:numId w:val="1"/></w:numPr>')


def picture(rid, n, linked=False):
    """An inline picture: its bytes in the package, or (linked) a file beside the document."""
    size = 'cx="914400" cy="457200"'
    blip = f'r:link="{rid}"' if linked else f'r:embed="{rid}"'
    return (f'<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent {size}/>'
            f'<wp:docPr id="{n}" name="Picture {n}"/><a:graphic><a:graphicData '
            'uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>'
            f'<pic:nvPicPr><pic:cNvPr id="{n}" name="image{n}.png"/><pic:cNvPicPr/></pic:nvPicPr>'
            f'<pic:blipFill><a:blip {blip}/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            f'<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext {size}/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>'
            '</wp:inline></w:drawing></w:r>')


def text_box(n, text):
    content = f"<w:txbxContent>{para(run(text))}</w:txbxContent>"
    return ('<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>'
            '<wp:anchor distT="0" distB="0" distL="114300" distR="114300" simplePos="0" '
            'relativeHeight="251659264" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">'
            '<wp:simplePos x="0" y="0"/><wp:positionH relativeFrom="column"><wp:posOffset>3000000'
            '</wp:posOffset></wp:positionH><wp:positionV relativeFrom="paragraph"><wp:posOffset>0'
            '</wp:posOffset></wp:positionV><wp:extent cx="1828800" cy="457200"/>'
            '<wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapSquare wrapText="bothSides"/>'
            f'<wp:docPr id="{n}" name="Text Box {n}"/><wp:cNvGraphicFramePr/><a:graphic>'
            '<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
            '<wps:wsp><wps:cNvSpPr txBox="1"/><wps:spPr><a:xfrm><a:off x="0" y="0"/>'
            '<a:ext cx="1828800" cy="457200"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
            '<a:solidFill><a:schemeClr val="lt1"/></a:solidFill><a:ln w="6350"><a:solidFill><a:prstClr val="black"/>'
            f'</a:solidFill></a:ln></wps:spPr><wps:txbx>{content}</wps:txbx>'
            '<wps:bodyPr rot="0" vert="horz" wrap="square" lIns="91440" tIns="45720" rIns="91440" bIns="45720" '
            'anchor="t" anchorCtr="0"><a:noAutofit/></wps:bodyPr></wps:wsp></a:graphicData></a:graphic>'
            '</wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict>'
            f'<v:shape id="Text Box {n}" o:spid="_x0000_s10{n}" type="#_x0000_t202" '
            'style="position:absolute;margin-left:236pt;margin-top:0;width:144pt;height:36pt;z-index:251659264" '
            f'fillcolor="white" strokeweight=".5pt"><v:textbox>{content}</v:textbox></v:shape>'
            '</w:pict></mc:Fallback></mc:AlternateContent></w:r>')


def symbol(face, char):
    """A character inserted as a symbol of a face (Insert > Symbol)."""
    return f'<w:r><w:sym w:font="{face}" w:char="{char}"/></w:r>'


REVIEWER = 'w:author="审阅人" w:date="2024-05-06T10:00:00Z"'


def inserted(n, *runs):
    return f'<w:ins w:id="{n}" {REVIEWER}>{"".join(runs)}</w:ins>'


def deleted(n, text):
    return f'<w:del w:id="{n}" {REVIEWER}><w:r><w:delText xml:space="preserve">{text}</w:delText></w:r></w:del>'


def reformatted(n, text, now, before):
    """A run whose formatting changed while changes were tracked: now, and before the change."""
    return (f'<w:r><w:rPr>{now}<w:rPrChange w:id="{n}" {REVIEWER}><w:rPr>{before}</w:rPr></w:rPrChange></w:rPr>'
            f'<w:t xml:space="preserve">{text}</w:t></w:r>')


MATH = 'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"'


def math_run(text):
    return f'<m:r><m:t>{text}</m:t></m:r>'


def sect(refs=(), continuous=False):
    r = "".join(f'<w:{k}Reference w:type="default" r:id="{rid}"/>' for k, rid in refs)
    kind = '<w:type w:val="continuous"/>' if continuous else ""
    return (f"<w:sectPr>{r}{kind}"
            '<w:endnotePr><w:numFmt w:val="lowerRoman"/></w:endnotePr>'
            '<w:pgSz w:w="12240" w:h="15840"/>'
            '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" '
            'w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>')


STYLES = (
    HEAD + f"<w:styles {XMLNS}>"
    '<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体" '
    'w:hAnsi="Times New Roman" w:cs="Times New Roman"/><w:sz w:val="21"/><w:szCs w:val="22"/>'
    '<w:lang w:val="en-US" w:eastAsia="zh-CN"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>'
    '<w:spacing w:after="160" w:line="259" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>'
    '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/>'
    '</w:style>'
    '<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont">'
    '<w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/></w:style>'
    '<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/>'
    '<w:next w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:before="240" w:after="60"/>'
    '<w:jc w:val="right"/></w:pPr><w:rPr><w:rFonts w:ascii="Arial" w:eastAsia="楷体" w:hAnsi="Arial"/>'
    '<w:b/><w:bCs/><w:sz w:val="44"/><w:szCs w:val="44"/></w:rPr></w:style>'
    '<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/>'
    '<w:basedOn w:val="Normal"/><w:pPr><w:ind w:left="720"/></w:pPr></w:style>'
    '<w:style w:type="paragraph" w:styleId="FootnoteText"><w:name w:val="footnote text"/>'
    '<w:basedOn w:val="Normal"/><w:rPr><w:sz w:val="18"/></w:rPr></w:style>'
    '<w:style w:type="paragraph" w:styleId="EndnoteText"><w:name w:val="endnote text"/>'
    '<w:basedOn w:val="Normal"/><w:rPr><w:sz w:val="18"/></w:rPr></w:style>'
    '<w:style w:type="paragraph" w:styleId="CommentText"><w:name w:val="annotation text"/>'
    '<w:basedOn w:val="Normal"/></w:style>'
    '<w:style w:type="character" w:styleId="FootnoteReference"><w:name w:val="footnote reference"/>'
    '<w:rPr><w:vertAlign w:val="superscript"/></w:rPr></w:style>'
    '<w:style w:type="character" w:styleId="EndnoteReference"><w:name w:val="endnote reference"/>'
    '<w:rPr><w:vertAlign w:val="superscript"/></w:rPr></w:style>'
    '<w:style w:type="character" w:styleId="CommentReference"><w:name w:val="annotation reference"/>'
    '<w:rPr><w:sz w:val="16"/></w:rPr></w:style>'
    '<w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/>'
    '<w:rPr><w:color w:val="0563C1"/><w:u w:val="single"/></w:rPr></w:style>'
    '<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/></w:style>'
    "</w:styles>")

NUMBERING = (
    HEAD + f"<w:numbering {XMLNS}>"
    '<w:abstractNum w:abstractNumId="0"><w:multiLevelType w:val="hybridMultilevel"/>'
    '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/>'
    '<w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>'
    '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%2)"/>'
    '<w:lvlJc w:val="left"/><w:pPr><w:ind w:left="1440" w:hanging="360"/></w:pPr></w:lvl>'
    '</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>')


def notes(kind, texts):
    tag = "footnote" if kind == "footnotes" else "endnote"
    style = "FootnoteText" if tag == "footnote" else "EndnoteText"
    ref = "FootnoteReference" if tag == "footnote" else "EndnoteReference"
    out = (f'<w:{tag} w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:{tag}>'
           f'<w:{tag} w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r>'
           f'</w:p></w:{tag}>')
    for n, text in enumerate(texts, 1):
        out += (f'<w:{tag} w:id="{n}"><w:p><w:pPr><w:pStyle w:val="{style}"/></w:pPr>'
                f'<w:r><w:rPr><w:rStyle w:val="{ref}"/></w:rPr><w:{tag}Ref/></w:r>{run(" " + text)}</w:p>'
                f'</w:{tag}>')
    return HEAD + f"<w:{kind} {XMLNS}>{out}</w:{kind}>"


def comments(texts):
    out = "".join(f'<w:comment w:id="{n}" w:author="审阅人" w:date="2024-05-06T10:00:00Z" w:initials="SY">'
                  f'<w:p><w:pPr><w:pStyle w:val="CommentText"/></w:pPr><w:r><w:rPr>'
                  f'<w:rStyle w:val="CommentReference"/></w:rPr><w:annotationRef/></w:r>{run(t)}</w:p>'
                  '</w:comment>' for n, t in enumerate(texts))
    return HEAD + f"<w:comments {XMLNS}>{out}</w:comments>"


def story(kind, content):
    tag = "hdr" if kind == "header" else "ftr"
    return HEAD + f"<w:{tag} {XMLNS}>{content}</w:{tag}>"


def write_docx(name, body, parts=None, links=None, media=None, linked=None, settings=""):
    """parts: {relationship kind: (file name, xml)}; links: {rid: url}; media: {rid: (name, bytes)};
    linked: {rid: a picture's file, relative to the document}; settings: content of word/settings.xml."""
    parts = dict(parts or {})
    parts.setdefault("styles", ("styles.xml", STYLES))
    parts.setdefault("settings", ("settings.xml", HEAD + (f"<w:settings {XMLNS}>{settings}</w:settings>" if settings
                                                           else f"<w:settings {XMLNS}/>")))
    links = links or {}
    linked = linked or {}
    media = media or {}
    types = {"styles": "styles+xml", "settings": "settings+xml", "numbering": "numbering+xml",
             "footnotes": "footnotes+xml", "endnotes": "endnotes+xml", "comments": "comments+xml",
             "header": "header+xml", "footer": "footer+xml"}
    overrides = "".join(f'<Override PartName="/word/{f}" ContentType="{CT}{types[k.rstrip("0123456789")]}"/>'
                        for k, (f, _) in parts.items())
    content_types = (
        HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Default Extension="png" ContentType="image/png"/>'
        f'<Override PartName="/word/document.xml" ContentType="{CT}document.main+xml"/>'
        f"{overrides}</Types>")
    rels = (HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL}officeDocument" Target="word/document.xml"/></Relationships>')
    doc_rels = "".join(f'<Relationship Id="rId{k}" Type="{REL}{k.rstrip("0123456789")}" Target="{f}"/>'
                       for k, (f, _) in parts.items())
    doc_rels += "".join(f'<Relationship Id="{rid}" Type="{REL}hyperlink" Target="{url}" TargetMode="External"/>'
                        for rid, url in links.items())
    doc_rels += "".join(f'<Relationship Id="{rid}" Type="{REL}image" Target="media/{n}"/>'
                        for rid, (n, _) in media.items())
    doc_rels += "".join(f'<Relationship Id="{rid}" Type="{REL}image" Target="{f}" TargetMode="External"/>'
                        for rid, f in linked.items())
    doc_rels = (HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                + doc_rels + "</Relationships>")
    document = HEAD + f'<w:document {XMLNS} mc:Ignorable="wp14"><w:body>{body}</w:body></w:document>'
    entries = [("[Content_Types].xml", content_types), ("_rels/.rels", rels), ("word/document.xml", document),
               ("word/_rels/document.xml.rels", doc_rels)]
    entries += [(f"word/{f}", xml) for _, (f, xml) in parts.items()]
    entries += [(f"word/media/{n}", data) for _, (n, data) in media.items()]
    with zipfile.ZipFile(os.path.join(HERE, name), "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            # A fixed date, so that writing the fixtures again changes no byte.
            z.writestr(zipfile.ZipInfo(entry, date_time=(2024, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)


# ---------------------------------------------------------------------------
# The documents

def make_marks(name, spaced=""):
    # Marks and anchors right before a full stop or ending in a Latin letter:
    # notes (footnotes with digits, endnotes with the letters i, ii), fields,
    # hyperlinks and bookmarks; a numbered first paragraph; decimal points and
    # runs of stops (a table of contents' dot leader before a page number).
    # spaced: run properties of a stretch of the second paragraph.
    body = (
        numbered("内容保全测试")
        + para(run("脚注在句号前", spaced), footnote_ref(1), run(". Footnote after a letter"), footnote_ref(2),
               run(" and more."))
        + para(run("尾注标记 endnote"), endnote_ref(1), run(". Letters around a mark x"), endnote_ref(2),
               run("y end."))
        + para(run("共"), complex_field("NUMPAGES", "1"), run("页. 第"), simple_field("PAGE", "1"),
               run("页. Page p"), complex_field("PAGE", "1"), run("."))
        + para(run("见"), link("rIdGuide", "Guide"), run(". 另见"), link("rIdSite", "Site"),
               run("s and "), link("rIdDot", "example.com."), run("后文 "), anchor_link("target", "Chapter"),
               run("."))
        + para(bookmark(10, "letter", "Alpha"), run(" beta. "), bookmark(11, "stop", "终点B"), run(". "),
               bookmark(12, "target", "目标章节"), run(". "), bookmark(13, "dot", "含句号."), run("后文"))
        + numbered("圆周率3.14, 版本1.2.3, a..5 和目录......5 结束.")
        + numbered("Item two.")
        + sect())
    write_docx(name, body,
               parts={"numbering": ("numbering.xml", NUMBERING),
                      "footnotes": ("footnotes.xml", notes("footnotes", ["脚注一内容.", "Second footnote."])),
                      "endnotes": ("endnotes.xml", notes("endnotes", ["尾注一内容.", "Second endnote."]))},
               links={"rIdGuide": "https://example.com/guide", "rIdSite": "https://example.com/site",
                      "rIdDot": "https://example.com/"})


def make_leading_table():
    # A table opens the document and another ends it, both in fonts, sizes and
    # line spacing of their own; between them a numbered list and a picture.
    own = ('<w:rFonts w:ascii="Arial" w:eastAsia="楷体" w:hAnsi="Arial"/><w:b/><w:sz w:val="36"/>'
           '<w:szCs w:val="36"/>')
    spacing = '<w:spacing w:after="200" w:line="480" w:lineRule="auto"/>'
    body = (
        table([["表头A.", "Head B"], ["单元格1.5", "cell d."]], own, spacing)
        + para(run("正文第一段 with Latin."))
        + numbered("第一项.") + numbered("第二项 item.") + numbered("第三项.")
        + para(run("图片: "), picture("rIdImg", 1), run(" 图后."))
        + table([["尾表.", "Tail x"]], own, spacing)
        + para()
        + sect())
    write_docx("leading-table.docx", body, parts={"numbering": ("numbering.xml", NUMBERING)},
               media={"rIdImg": ("image1.png", png(4, 2, (200, 30, 30)))})


def make_style_title():
    # The title is bold (Arial, 22 pt, right-aligned) through its paragraph
    # style only; a comment, a text box, two sections with their own headers
    # and footers, full stops everywhere.
    body = (
        para(run("样式加粗的标题 Title."), ppr='<w:pStyle w:val="Title"/>')
        + para(run("有批注的段落: "), comment_on(0, "被批注的文字."), run(" 之后."))
        + para(run("文本框前."), text_box(5, "文本框内 box text."), run(" 文本框后 after."))
        + para(run("第一节末."), ppr=sect([("header", "rIdheader1"), ("footer", "rIdfooter1")]))
        + para(run("第二节 second section."))
        + sect([("header", "rIdheader2"), ("footer", "rIdfooter2")]))
    write_docx("style-title.docx", body, parts={
        "comments": ("comments.xml", comments(["批注内容 comment."])),
        "header1": ("header1.xml", story("header", para(run("页眉一 Header.")))),
        "footer1": ("footer1.xml", story("footer", para(run("页脚一 Footer.")))),
        "header2": ("header2.xml", story("header", para(run("页眉二 Header two.")))),
        "footer2": ("footer2.xml", story("footer", para(run("页脚二."), simple_field("PAGE", "1")))),
    })


def make_accents():
    # Latin words with accented letters among Chinese text, in a face and
    # italics of their own that the formatting replaces.
    own = '<w:rFonts w:ascii="Arial" w:hAnsi="Arial"/>'
    body = (
        para(run("会议通知"))
        + para(run("主持人 "), run("Müller", own), run("，地点在 "), run("Café Zürich", own),
               run("，备有 crème brûlée 与 naïve façade 展板。"))
        + sect())
    write_docx("accents.docx", body)


def make_table_only():
    # The whole body is one table: no paragraph after it, as some documents
    # that Word wrote have it.
    body = table([["表格.内容", "Cell one."], ["单元格2.5", "end."]]) + sect()
    write_docx("table-only.docx", body)
    # A paragraph, then a table that ends the body.
    body = para(run("表格之前的段落.")) + table([["末表.", "Last cell."]]) + sect()
    write_docx("table-last.docx", body)


def revision_body(title):
    # Tracked insertions and deletions holding full stops (one a lone "."),
    # a deletion between the digits of a number, a replacement, and a run
    # made italic (it was bold) while changes were tracked.
    return (
        para(run(title))
        + para(run("插入"), inserted(1, run("新句子. New sentence.")), run(" 之后."))
        + para(run("删除"), deleted(2, "旧句子. Old one."), run(" 留下."))
        + para(run("句号"), deleted(3, "."), run(" 与插入"), inserted(4, run(".")), run(" 结束"))
        + para(run("版本1"), deleted(5, "."), run("5 与 2"), inserted(6, run(".")), run("5 数字"))
        + para(run("替换"), deleted(7, "甲."), inserted(8, run("乙.")), run(" 完."))
        + para(reformatted(9, "Reformatted text.", "<w:i/>", "<w:b/>"),
               run(" 其后."))
        + sect())


def make_revisions():
    # Changes tracked by a reviewer, tracking now off.
    write_docx("revisions.docx", revision_body("修订文档"))
    # The same while changes are being tracked.
    write_docx("tracked.docx", revision_body("跟踪修订文档"), settings="<w:trackRevisions/>")


def make_links():
    # Links to files beside the document, by relative address: a picture
    # there, a document in a folder below, one in a folder beside; and a
    # picture that is linked, not embedded.
    body = (
        para(run("相对链接"))
        + para(run("见 "), link("rIdPic", "court-exif.jpg"), run(". 另见 "), link("rIdSub", "plan"),
               run(" 与 "), link("rIdUp", "list"), run("."))
        + para(run("链接的图片: "), picture("rIdLinked", 1, linked=True), run(" 图后."))
        + sect())
    write_docx("links.docx", body,
               links={"rIdPic": "court-exif.jpg", "rIdSub": "notes/plan.docx", "rIdUp": "../shared/list.docx"},
               linked={"rIdLinked": "images/court-exif.png"})


def make_symbols():
    # Characters inserted as symbols (an arrow of Symbol, once by its
    # private-use code and once by its plain code; a Wingdings smiley), and
    # letters typed in symbol faces.
    body = (
        para(run("符号"))
        + para(run("推出 "), symbol("Symbol", "F0DA"), run(" 与 "), symbol("Symbol", "00DA"), run(" 和 "),
               symbol("Wingdings", "F04A"), run(" 结束."))
        + para(run("希腊 "), run("abp", '<w:rFonts w:ascii="Symbol" w:hAnsi="Symbol"/>'), run(" 与 "),
               run("J", '<w:rFonts w:ascii="Wingdings" w:hAnsi="Wingdings"/>'), run(" Latin text."))
        + sect())
    write_docx("symbols.docx", body)


def make_equation():
    # Equations: one as a paragraph of its own, one inline in a sentence.
    body = (
        para(run("公式"))
        + f'<w:p><m:oMathPara {MATH}><m:oMath>{math_run("a+b=c")}</m:oMath></m:oMathPara></w:p>'
        + para(run("勾股 "), f'<m:oMath {MATH}><m:sSup><m:e>{math_run("x")}</m:e><m:sup>{math_run("2")}</m:sup>'
               '</m:sSup></m:oMath>', run(" 结束."))
        + sect())
    write_docx("equation.docx", body)


def make_latin_faces():
    # Latin letters whose face comes from elsewhere than the run's own font
    # name: a theme font named in the run (and no theme part), a character
    # style of another face, a run marked as East Asian text; among Chinese
    # text, in a document whose own Latin face is the English font.
    styles = STYLES.replace(
        "</w:styles>",
        '<w:style w:type="character" w:styleId="LatinFace"><w:name w:val="Latin face"/>'
        '<w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial"/></w:rPr></w:style></w:styles>')
    body = (
        para(run("字体来源"))
        + para(run("主题 "), run("Theme letters", '<w:rFonts w:asciiTheme="minorHAnsi" w:hAnsiTheme="minorHAnsi"/>'),
               run(" 与 "), run("East Asian theme", '<w:rFonts w:asciiTheme="minorEastAsia" '
                                                    'w:eastAsiaTheme="minorEastAsia" w:hAnsiTheme="minorEastAsia"/>'))
        + para(run("样式 "), run("Styled letters", '<w:rStyle w:val="LatinFace"/>'), run(" 结束."))
        + para(run("提示 "), run("hinted letters", '<w:rFonts w:hint="eastAsia"/>'), run(" 中文."))
        + sect())
    write_docx("latin-faces.docx", body, parts={"styles": ("styles.xml", styles)})


def main():
    make_accents()
    make_marks("marks.docx")
    # The same with character scaling and spacing of its own in the text.
    make_marks("marks-spaced.docx", '<w:w w:val="90"/><w:spacing w:val="20"/>')
    make_leading_table()
    make_style_title()
    make_table_only()
    make_revisions()
    make_links()
    make_symbols()
    make_equation()
    make_latin_faces()
    for name in sorted(os.listdir(HERE)):
        if name.endswith(".docx"):
            print("%8d  %s" % (os.path.getsize(os.path.join(HERE, name)), name))


if __name__ == "__main__":
    main()
