# Sourced by tools/setup, tools/try-install and tools/check-package, and read
# by cmake/package-deb.cmake (which takes the list's lines: one package each,
# indented by four spaces): the Debian packages of the free faces that stand
# in for the Chinese faces the program offers where those are not installed
# (README, Fonts). Song and Hei: Noto CJK; light Hei and the clerical face:
# its extra weights; FangSong: cwTeX; Kai: AR PL UKai; the Wei-stele face:
# LXGW WenKai. The Debian package depends on them in this order. None of them
# recommends another package.
font_packages=(
    fonts-noto-cjk
    fonts-noto-cjk-extra
    fonts-cwtex-fs
    fonts-arphic-ukai
    fonts-lxgw-wenkai
)
