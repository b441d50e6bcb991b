#!/usr/bin/python3
"""Writes the fixtures of the engine's hostile-input tests into this folder.

Small .docx files written by hand with the helpers of ../make_fixtures.py,
each with one way Word protects a document from being written, and a long
document whose PDF export takes a while. No office is needed:

    python3 tests/data/hostile/make_fixtures.py
"""

import base64
import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from make_fixtures import para, run, sect, write_docx  # noqa: E402


def body(title):
    return (para(run(title, "<w:b/>")) + para(run("正文第一段.Text of the first paragraph."))
            + para(run("末尾")) + sect([]))


def modify_password(password, salt, spin_count):
    """The hash of a password to modify as LibreOffice checks it: SHA-512 of
    the salt and the UTF-16 password, then spin_count rounds of SHA-512 of
    the hash and the round's number."""
    digest = hashlib.sha512(salt + password.encode("utf-16-le")).digest()
    for i in range(spin_count):
        digest = hashlib.sha512(digest + i.to_bytes(4, "little")).digest()
    return base64.b64encode(digest).decode()


def main():
    salt = bytes(range(16))
    spin = 100000
    # "Password to modify" (Word: Save As > Tools > General Options), here "secret".
    write_docx("write-protected.docx", body("修改密码"), folder=HERE, settings_xml=(
        '<w:writeProtection w:cryptProviderType="rsaAES" w:cryptAlgorithmClass="hash" w:cryptAlgorithmType="typeAny" '
        'w:cryptAlgorithmSid="14" w:cryptSpinCount="%d" w:hash="%s" w:salt="%s"/>'
        % (spin, modify_password("secret", salt, spin), base64.b64encode(salt).decode())))
    # "Read-only recommended".
    write_docx("read-only-recommended.docx", body("建议只读"), folder=HERE,
               settings_xml='<w:writeProtection w:recommended="1"/>')
    # "Restrict editing" to "No changes (Read only)", enforced without a password.
    write_docx("editing-restricted.docx", body("限制编辑"), folder=HERE,
               settings_xml='<w:documentProtection w:edit="readOnly" w:enforcement="1"/>')
    # About forty pages of text: its PDF export takes a noticeable time.
    paragraphs = "".join(
        para(run("第%d段。这是一段较长的正文，用来让导出需要一些时间。" % i * 3
                 + " Paragraph %d of a long document, long enough to wrap over several lines." % i))
        for i in range(1, 601))
    write_docx("long.docx", para(run("长文档", "<w:b/>")) + paragraphs + sect([]), folder=HERE)
    for name in sorted(os.listdir(HERE)):
        if not name.endswith(".py"):
            print("%8d  %s" % (os.path.getsize(os.path.join(HERE, name)), name))


if __name__ == "__main__":
    main()
