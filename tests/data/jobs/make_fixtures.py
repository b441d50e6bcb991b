#!/usr/bin/env python3
"""Writes the small Word documents that the end-to-end tests of the jobs use.

The .docx files are written directly as WordprocessingML; the .doc twin is
converted from one of them by LibreOffice (run once by a developer; the files
are committed). Usage: make_fixtures.py [output folder], with LibreOffice's
program folder in QUORVEL_LO_PROGRAM; `cmake --build build --target fixtures`
runs it so.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from make_fixtures import W, office_program  # noqa: E402


def run(text, bold=False, italic=False, size=None, font=None):
    props = ""
    if font:
        props += f'<w:rFonts w:ascii="{font}" w:hAnsi="{font}" w:eastAsia="{font}"/>'
    if bold:
        props += "<w:b/>"
    if italic:
        props += "<w:i/>"
    if size:
        props += f'<w:sz w:val="{size}"/><w:szCs w:val="{size}"/>'
    return f'<w:r><w:rPr>{props}</w:rPr><w:t xml:space="preserve">{text}</w:t></w:r>'


def para(*runs, align=None, spacing=None):
    ppr = ""
    if spacing:
        ppr += f'<w:spacing w:line="{spacing}" w:lineRule="auto"/>'
    if align:
        ppr += f'<w:jc w:val="{align}"/>'
    return f"<w:p><w:pPr>{ppr}</w:pPr>{''.join(runs)}</w:p>"


def document(paragraphs, landscape=True):
    if landscape:
        size = '<w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/>'
    else:
        size = '<w:pgSz w:w="12240" w:h="15840"/>'
    sect = ('<w:sectPr><w:headerReference w:type="default" r:id="rIdH1"/>'
            f'{size}<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" '
            'w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>')
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document {W}><w:body>'
            + "".join(paragraphs) + sect + "</w:body></w:document>")


HEADER = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:hdr {W}>'
          + para(run("页眉 Header stays.")) + "</w:hdr>")


def write_docx(path, paragraphs, landscape=True):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", RELS)
        z.writestr("word/_rels/document.xml.rels", DOC_RELS)
        z.writestr("word/document.xml", document(paragraphs, landscape))
        z.writestr("word/header1.xml", HEADER)


# A notice: a title with formatting of its own, Chinese and Latin body text,
# full stops, decimal numbers, bold and italic already in the text.
NOTICE = [
    para(run("关于Quorvel的通知.", bold=True, size=48, font="Arial"), align="left", spacing="480"),
    para(run("会议定于3.14日召开. 预算增长10.5个百分点.", size=28, font="Arial")),
    para(run("Sales grew. ", bold=True), run("The meeting starts at 9.30 today.", italic=True)),
    para(run("中文与English混排..."), run("结束.")),
]

# A memo: one short paragraph after the title.
MEMO = [
    para(run("备忘录 Memo."), align="right"),
    para(run("请于2.5小时内回复. Reply soon.")),
]



# ---------------------------------------------------------------- sections

def package(path, body, parts, odd_and_even=False):
    """A .docx with the given body XML and header/footer parts {name: xml}."""
    overrides = "".join(
        f'<Override PartName="/word/{name}" ContentType="application/vnd.openxmlformats-officedocument.'
        f'wordprocessingml.{"header" if name.startswith("header") else "footer"}+xml"/>' for name in parts)
    types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
             'wordprocessingml.document.main+xml"/>'
             '<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.'
             'wordprocessingml.settings+xml"/>' + overrides + '</Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'settings" Target="settings.xml"/>'
            + "".join(f'<Relationship Id="rId_{name[:-4]}" Type="http://schemas.openxmlformats.org/officeDocument/'
                      f'2006/relationships/{"header" if name.startswith("header") else "footer"}" Target="{name}"/>'
                      for name in parts)
            + '</Relationships>')
    settings = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:settings {W}>'
                + ('<w:evenAndOddHeaders/>' if odd_and_even else '') + '</w:settings>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", RELS)
        z.writestr("word/_rels/document.xml.rels", rels)
        z.writestr("word/settings.xml", settings)
        z.writestr("word/document.xml", f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                                        f'<w:document {W}><w:body>{body}</w:body></w:document>')
        for name, xml in parts.items():
            z.writestr("word/" + name, xml)


def story(tag, content):
    return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:{tag} {W}>{content}</w:{tag}>'


def page_field(prefix):
    return ('<w:p>' + run(prefix) + '<w:r><w:fldChar w:fldCharType="begin"/></w:r>'
            '<w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>'
            '<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r>'
            '<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>')


def table(text):
    return ('<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="4000"/>'
            f'</w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w="4000" w:type="dxa"/></w:tcPr>{para(run(text))}</w:tc>'
            '</w:tr></w:tbl><w:p/>')


def sect(refs, title_page=False, last=False):
    refs_xml = "".join(f'<w:{kind}Reference w:type="{t}" r:id="rId_{name[:-4]}"/>' for kind, t, name in refs)
    props = (refs_xml + '<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" '
             'w:left="1440" w:header="720" w:footer="720" w:gutter="0"/>'
             + ('<w:titlePg/>' if title_page else ''))
    if last:
        return f'<w:sectPr>{props}</w:sectPr>'
    return f'<w:p><w:pPr><w:sectPr><w:type w:val="nextPage"/>{props}</w:sectPr></w:pPr></w:p>'


def write_template(path):
    """Two sections, every position of each filled, odd and even pages apart."""
    parts, refs = {}, [[], []]
    n = 0
    for s in range(2):
        for t, label in (("default", "首要"), ("first", "首页"), ("even", "偶数页")):
            n += 1
            h, f = f"header{n}.xml", f"footer{n}.xml"
            header = para(run(f"模板第{s + 1}节{label}页眉"))
            if s == 1 and t == "default":
                header += table("页眉表格")
            parts[h] = story("hdr", header)
            parts[f] = story("ftr", page_field(f"模板第{s + 1}节{label}页脚 "))
            refs[s] += [("header", t, h), ("footer", t, f)]
    body = (para(run("模板正文第一节。")) + sect(refs[0], title_page=True)
            + para(run("模板正文第二节。")) + sect(refs[1], title_page=True, last=True))
    package(path, body, parts, odd_and_even=True)


def write_target(path, sections):
    parts, body = {}, ""
    for s in range(sections):
        h, f = f"header{s + 1}.xml", f"footer{s + 1}.xml"
        parts[h] = story("hdr", para(run(f"旧页眉{s + 1}")))
        parts[f] = story("ftr", para(run(f"旧页脚{s + 1}")))
        refs = [("header", "default", h), ("footer", "default", f)]
        body += para(run(f"目标正文第{s + 1}节。")) + sect(refs, last=(s == sections - 1))
    package(path, body, parts)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_docx(os.path.join(out, "notice.docx"), NOTICE)
    write_docx(os.path.join(out, "memo.docx"), MEMO, landscape=False)
    write_template(os.path.join(out, "moban2.docx"))
    write_target(os.path.join(out, "target2.docx"), 2)
    write_target(os.path.join(out, "target1.docx"), 1)
    with tempfile.TemporaryDirectory() as tmp:
        profile = "file://" + os.path.join(tmp, "profile")
        command = [os.path.join(office_program(), "soffice.bin"), f"-env:UserInstallation={profile}",
                   "--headless", "--norestore", "--convert-to", "doc:MS Word 97", "--outdir", tmp,
                   os.path.join(out, "memo.docx")]
        for _ in range(3):  # a new profile makes the office restart itself once (exit 81)
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=120)
            if done.returncode != 81:
                break
        done.check_returncode()
        os.replace(os.path.join(tmp, "memo.doc"), os.path.join(out, "memo.doc"))


if __name__ == "__main__":
    main()
