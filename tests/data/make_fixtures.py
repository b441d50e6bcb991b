#!/usr/bin/python3
"""Writes the engine tests' fixtures into this folder.

The .docx files are written by hand (their XML is below), so that each holds
exactly what a test looks for. The .doc, the password-protected files and the
document with a macro are made by LibreOffice through python3-uno, with a
private office on a temporary profile. Run through the build, which starts
Debian's /usr/bin/python3 and its uno module (python3-uno of the office's own
version: on Debian 12 from bookworm-backports, installed with
--no-install-recommends) with the office's program folder in QUORVEL_LO_PROGRAM:

    cmake --build build --target fixtures
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' \
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def office_program():
    """LibreOffice's program folder, as the build found it (QUORVEL_LO_PROGRAM)."""
    folder = os.environ.get("QUORVEL_LO_PROGRAM")
    if not folder:
        sys.exit("QUORVEL_LO_PROGRAM is not set: run `cmake --build build --target fixtures`, "
                 "or set it to LibreOffice's program folder")
    return folder


def run(text, props=""):
    rpr = f"<w:rPr>{props}</w:rPr>" if props else ""
    return f'<w:r>{rpr}<w:t xml:space="preserve">{text}</w:t></w:r>'


def para(*runs, ppr=""):
    p = f"<w:pPr>{ppr}</w:pPr>" if ppr else ""
    return f"<w:p>{p}{''.join(runs)}</w:p>"


def png(width, height, rgb):
    """A small one-colour PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def page_field():
    return ('<w:r><w:fldChar w:fldCharType="begin"/></w:r>'
            '<w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>'
            '<w:r><w:fldChar w:fldCharType="separate"/></w:r>'
            '<w:r><w:t>1</w:t></w:r>'
            '<w:r><w:fldChar w:fldCharType="end"/></w:r>')


def table(*cells):
    tcs = "".join(f'<w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr>{para(run(c))}</w:tc>'
                  for c in cells)
    grid = "".join('<w:gridCol w:w="3000"/>' for _ in cells)
    return (f'<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr>'
            f'<w:tblGrid>{grid}</w:tblGrid><w:tr>{tcs}</w:tr></w:tbl>')


def sect(refs, title_page=False, landscape=False, next_page=True):
    """refs: list of (kind, type, rid) with kind 'header'/'footer'."""
    r = "".join(f'<w:{k}Reference w:type="{t}" r:id="{rid}"/>' for k, t, rid in refs)
    size = ('<w:pgSz w:w="15840" w:h="12240" w:orient="landscape"/>' if landscape
            else '<w:pgSz w:w="12240" w:h="15840"/>')
    kind = "" if next_page else '<w:type w:val="continuous"/>'
    title = "<w:titlePg/>" if title_page else ""
    return (f"<w:sectPr>{r}{kind}{size}"
            '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" '
            'w:header="720" w:footer="720" w:gutter="0"/>'
            f"{title}</w:sectPr>")


def story(kind, content):
    tag = "hdr" if kind == "header" else "ftr"
    return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:{tag} {W}>{content}</w:{tag}>'


def write_docx(name, body, stories=None, even_and_odd=False, settings_xml="", folder=HERE):
    """stories: dict rid -> (kind, xml content); settings_xml: more of word/settings.xml."""
    stories = stories or {}
    overrides = "".join(
        f'<Override PartName="/word/{rid}.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        f'wordprocessingml.{"header" if k == "header" else "footer"}+xml"/>'
        for rid, (k, _) in stories.items())
    content_types = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        'wordprocessingml.document.main+xml"/>'
        '<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        'wordprocessingml.settings+xml"/>'
        f"{overrides}</Types>")
    rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    doc_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rIdSettings" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                'relationships/settings" Target="settings.xml"/>'
                + "".join(f'<Relationship Id="{rid}" Type="http://schemas.openxmlformats.org/officeDocument/'
                          f'2006/relationships/{k}" Target="{rid}.xml"/>' for rid, (k, _) in stories.items())
                + "</Relationships>")
    settings = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                f'<w:settings {W}>' + settings_xml + ("<w:evenAndOddHeaders/>" if even_and_odd else "")
                + "</w:settings>")
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                f"<w:document {W}><w:body>{body}</w:body></w:document>")
    path = os.path.join(folder, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types)
        z.writestr("_rels/.rels", rels)
        z.writestr("word/document.xml", document)
        z.writestr("word/_rels/document.xml.rels", doc_rels)
        z.writestr("word/settings.xml", settings)
        for rid, (kind, content) in stories.items():
            z.writestr(f"word/{rid}.xml", story(kind, content))
    return path


def make_docx():
    # The formatting fixture: a directly formatted title, Chinese and Latin
    # text with full stops and decimal points, a table, a header with a full
    # stop and a page number footer, on a landscape Letter page.
    body = (
        para(run("通知", "<w:b/><w:sz w:val=\"40\"/>"),
             ppr='<w:jc w:val="right"/><w:spacing w:before="480" w:after="480"/><w:ind w:left="720"/>')
        + para(run("会议于3.14日召开.地点在A楼."))
        + para(run("Revenue grew. Pi is 3.14 and 10.5 stays."))
        + para(run("a..b"))
        + para(run("..."))
        + table("表格.内容", "cell.")
        + para(run("末尾"))
        + sect([("header", "default", "hdrBasic"), ("footer", "default", "ftrBasic")], landscape=True))
    write_docx("basic.docx", body, {
        "hdrBasic": ("header", para(run("页眉 header."))),
        "ftrBasic": ("footer", para(run("第 "), page_field(), run(" 页"))),
    })

    # The header template: two sections, odd and even pages distinct; the
    # second section has a first page of its own. Its first header holds a
    # table and a page number.
    body = (
        para(run("模板第一节")) + para(ppr=sect([("header", "default", "t1h"), ("header", "even", "t1he"),
                                        ("footer", "default", "t1f"), ("footer", "even", "t1fe")]))
        + para(run("模板第二节"))
        + sect([("header", "default", "t2h"), ("header", "even", "t2he"), ("header", "first", "t2hf"),
                ("footer", "default", "t2f"), ("footer", "even", "t2fe"), ("footer", "first", "t2ff")],
               title_page=True))
    write_docx("template.docx", body, {
        "t1h": ("header", table("TPL-H1-TABLE", "x") + para(run("TPL-H1 page "), page_field())),
        "t1he": ("header", para(run("TPL-H1-EVEN"))),
        "t1f": ("footer", para(run("TPL-F1"))),
        "t1fe": ("footer", para(run("TPL-F1-EVEN"))),
        "t2h": ("header", para(run("TPL-H2"))),
        "t2he": ("header", para(run("TPL-H2-EVEN"))),
        "t2hf": ("header", para(run("TPL-H2-FIRST"))),
        "t2f": ("footer", para(run("TPL-F2"))),
        "t2fe": ("footer", para(run("TPL-F2-EVEN"))),
        "t2ff": ("footer", para(run("TPL-F2-FIRST"))),
    }, even_and_odd=True)

    # A target of two sections with headers of its own, no distinct pages.
    body = (
        para(run("目标第一节")) + para(ppr=sect([("header", "default", "g1h"), ("footer", "default", "g1f")]))
        + para(run("目标第二节"))
        + sect([("header", "default", "g2h"), ("footer", "default", "g2f")]))
    write_docx("target.docx", body, {
        "g1h": ("header", para(run("OLD-H1"))),
        "g1f": ("footer", para(run("OLD-F1"))),
        "g2h": ("header", para(run("OLD-H2"))),
        "g2f": ("footer", para(run("OLD-F2"))),
    })

    # A template whose footer starts with an empty paragraph, then a table,
    # then a paragraph with a page number (Word makes such footers; copying
    # one with XTextCopy as it is crashes LibreOffice 7.4).
    body = para(run("空段模板")) + sect([("header", "default", "ph"), ("footer", "default", "pf")])
    write_docx("template-table-footer.docx", body, {
        "ph": ("header", para(run("PAD-H"))),
        "pf": ("footer", para() + table("PAD-F-TABLE", "PAD-F page ") + para()),
    })

    # One section, no header: for a differing number of sections.
    write_docx("single.docx", para(run("单节文档.")) + sect([]))

    # Three sections joined by continuous breaks.
    body = (para(run("连续一")) + para(ppr=sect([], next_page=False))
            + para(run("连续二")) + para(ppr=sect([], next_page=False))
            + para(run("连续三")) + sect([]))
    write_docx("continuous.docx", body)

    make_faces()


def make_faces():
    # Text with no font of its own, for setting each Chinese face in turn:
    # characters that the Traditional-Chinese FangSong stand-in has as well.
    write_docx("faces.docx", para(run("中文公文正文")) + sect([]))


def make_damaged():
    with open(os.path.join(HERE, "basic.docx"), "rb") as f:
        data = f.read()
    with open(os.path.join(HERE, "damaged.docx"), "wb") as f:
        f.write(data[: len(data) // 2])


def make_macro(desktop, pv, nv, uno):
    # An OpenDocument text named .docx (LibreOffice detects it by content)
    # whose OnLoad event runs a Basic macro of the document that writes the
    # file named by $QUORVEL_MACRO_MARK. Made by the office itself: its own
    # library, manifest and event binding ("dom:load") are what it runs.
    doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, (pv("Hidden", True),))
    doc.Text.setString("macro")
    libraries = doc.BasicLibraries
    library = libraries.getByName("Standard") if libraries.hasByName("Standard") else \
        libraries.createLibrary("Standard")
    code = ('Sub OnLoad\n'
            '  Dim n As Integer\n'
            '  n = FreeFile\n'
            '  Open Environ("QUORVEL_MACRO_MARK") For Output As #n\n'
            '  Print #n, "macro ran"\n'
            '  Close #n\n'
            'End Sub\n')
    if library.hasByName("Module1"):
        library.replaceByName("Module1", code)
    else:
        library.insertByName("Module1", code)
    binding = uno.Any("[]com.sun.star.beans.PropertyValue",
                      (pv("EventType", "Script"),
                       pv("Script", "vnd.sun.star.script:Standard.Module1.OnLoad?language=Basic&location=document")))
    uno.invoke(doc.Events, "replaceByName", ("OnLoad", binding))
    doc.storeToURL(uno.systemPathToFileUrl(os.path.join(HERE, "macro.docx")),
                   (pv("FilterName", "writer8"), pv("Overwrite", True)))
    doc.close(True)


def with_office(work):
    import uno
    from com.sun.star.beans import PropertyValue, NamedValue
    from com.sun.star.connection import NoConnectException

    profile = tempfile.mkdtemp(prefix="quorvel-fixtures-")
    pipe = "quorvel-fixtures-%d" % os.getpid()
    args = [os.path.join(office_program(), "soffice.bin"), "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
            "--headless", "--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
            "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe]
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    ctx = None
    deadline = time.time() + 30
    while ctx is None and time.time() < deadline:
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except NoConnectException:
            if proc.poll() == 81:
                proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
            time.sleep(0.1)
    if ctx is None:
        sys.exit("the office did not start")
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)

    def pv(name, value):
        p = PropertyValue()
        p.Name, p.Value = name, value
        return p

    def nv(name, value):
        p = NamedValue()
        p.Name, p.Value = name, value
        return p

    try:
        work(desktop, pv, nv, uno)
    finally:
        try:
            desktop.terminate()
        except Exception:
            pass
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(profile, ignore_errors=True)


def make_with_office(desktop, pv, nv, uno):
    def load(name):
        return desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.join(HERE, name)), "_blank", 0,
                                            (pv("Hidden", True),))

    def store(doc, name, *props):
        doc.storeToURL(uno.systemPathToFileUrl(os.path.join(HERE, name)), (pv("Overwrite", True),) + props)

    doc = load("basic.docx")
    store(doc, "basic.doc", pv("FilterName", "MS Word 97"))
    store(doc, "encrypted.doc", pv("FilterName", "MS Word 97"), pv("Password", "secret"))
    encryption = uno.Any("[]com.sun.star.beans.NamedValue",
                         (nv("OOXPassword", "secret"), nv("CryptoType", "Standard")))
    uno.invoke(doc, "storeToURL", (uno.systemPathToFileUrl(os.path.join(HERE, "encrypted.docx")),
                                   (pv("Overwrite", True), pv("FilterName", "MS Word 2007 XML"),
                                    pv("EncryptionData", encryption))))
    doc.close(True)
    doc = load("template.docx")
    store(doc, "template.doc", pv("FilterName", "MS Word 97"))
    doc.close(True)
    make_macro(desktop, pv, nv, uno)


def main():
    make_docx()
    make_damaged()
    with_office(make_with_office)
    for name in sorted(os.listdir(HERE)):
        if not name.endswith(".py"):
            print("%8d  %s" % (os.path.getsize(os.path.join(HERE, name)), name))


if __name__ == "__main__":
    main()
