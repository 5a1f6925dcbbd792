// Build step: writes a bundled face as the documents register it (contextual alternates out of
// reach, the invisible format controls mapped, " PDF" families), so the first printed document
// of a run does not rewrite it.
//   ovra-docfont <face.ttf> <out.ttf>

#include "core/printing/font_tables.h"

#include <cstdio>

#include <QFile>
#include <QSaveFile>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ovra-docfont <face.ttf> <out.ttf>\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ovra-docfont: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray out = ovra::documentFace(in.readAll());
    // A face without the feature has no business in this list: it is registered as bundled.
    if (out.isEmpty()) {
        std::fprintf(stderr, "ovra-docfont: %s has no contextual alternates to hide\n", argv[1]);
        return 1;
    }
    QSaveFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        std::fprintf(stderr, "ovra-docfont: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
