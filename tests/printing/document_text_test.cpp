// How the roll documents set their text: shaped, broken between words, long names kept whole,
// phones on one line. Checked on the rendered PDF: its text layer, its glyph boxes, its pixels.

#include "core/format.h"
#include "core/platform/pdf_pages.h"
#include "core/printing/document_fonts.h"
#include "core/printing/ticket_printer.h"
#include "printing/document_check.h"
#include "printing/sample_receipt.h"
#include "support/ink.h"
#include "support/run.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QGlyphRun>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

using namespace ovra;
using namespace Qt::StringLiterals;
using ovra::test::run;

namespace {

const PaperWidth kPapers[] = {PaperWidth::mm58, PaperWidth::mm80};

// A name in Arabic script whose letters all join: one stroke when shaped, four letters when not.
const QString kArabicName = u"محمد"_s;

// Dots per inch of the renders read back for ink: fine enough that joined strokes stay joined.
constexpr double kInkDpi = 600;

TicketPrinter printerFor(PaperWidth paper) {
    PrinterSettings s;
    s.paper = paper;
    return TicketPrinter(s, PrintServices{});
}

double base(PaperWidth paper) {
    return paper == PaperWidth::mm58 ? 7.5 : 9;
}

// The width between the roll's margins, in points.
double contentWidth(PaperWidth paper) {
    return (paper.mm() - 2 * (paper == PaperWidth::mm58 ? 2 : 4)) * 72 / 25.4;
}

std::string mm(PaperWidth paper) {
    return std::to_string(paper.mm()) + " mm";
}

QByteArray asset(const QString& file) {
    QFile f(u":/assets/fonts/"_s + file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return f.readAll();
}

// The glyphs a layout draws for `text` in `font`, in visual order.
QList<quint32> shapedGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine().setLineWidth(1e6);
    layout.endLayout();
    QList<quint32> out;
    for (const QGlyphRun& run : layout.glyphRuns())
        out += run.glyphIndexes();
    return out;
}

// Every run's glyphs and positions, to compare advances with the font's own.
QList<QGlyphRun> runsOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine().setLineWidth(1e6);
    layout.endLayout();
    return layout.glyphRuns();
}

// The page text with no-break spaces read as spaces.
QString plain(QString text) {
    return text.replace(QChar::Nbsp, u' ');
}

// ---- Document faces ----------------------------------------------------------------------------

TEST(DocumentFonts, TheDocumentFaceIsShapedWithoutTheGlyphsThatHaveNoText) {
    const QString family = loadDocumentFont(u":/assets/fonts/Inter-Regular.ttf"_s);
    EXPECT_EQ(family, u"Inter PDF"_s);
    const QRawFont raw(asset(u"Inter-Regular.ttf"_s), 12);
    const QFont doc = documentFont(family, QString(), 12, false);
    QFont screens(u"Inter"_s); // the screens' face, contextual alternates on
    screens.setPointSizeF(12);

    // A time and a code come out as the characters' own glyphs in the documents' face; the
    // screens' face raises the colon and swaps the hyphen, glyphs no character maps to.
    for (const QString& text : {u"07:30"_s, u"KEL-7Q2MX"_s, u"Abidjan -> Bouaké"_s}) {
        EXPECT_EQ(shapedGlyphs(text, doc), raw.glyphIndexesForString(text)) << text.toStdString();
        EXPECT_NE(shapedGlyphs(text, screens), raw.glyphIndexesForString(text))
            << text.toStdString();
    }
    // Shaping is on all the same: kerning pulls "o" under the bar of "T".
    const QList<QGlyphRun> runs = runsOf(u"To"_s, doc);
    ASSERT_EQ(runs.size(), 1);
    const QList<QPointF> at = runs.front().positions();
    const QRawFont sized = runs.front().rawFont();
    const QList<QPointF> advances = sized.advancesForGlyphIndexes(runs.front().glyphIndexes());
    ASSERT_EQ(at.size(), 2);
    EXPECT_LT(at[1].x() - at[0].x(), advances[0].x() - 0.1);
}

TEST(DocumentFonts, ArabicLettersTakeTheirJoiningForms) {
    const QString arabic =
        loadDocumentFont(u":/assets/fonts/"_s + QLatin1String(kArabicRegularFile));
    const QString inter = loadDocumentFont(u":/assets/fonts/Inter-Regular.ttf"_s);
    const QRawFont raw(asset(QString::fromLatin1(kArabicRegularFile)), 12);
    QList<quint32> isolated = raw.glyphIndexesForString(kArabicName);
    const QFont doc = documentFont(inter, arabic, 12, false);
    QFont unshaped = doc;
    unshaped.setStyleStrategy(QFont::PreferNoShaping);

    const QList<quint32> shaped = shapedGlyphs(kArabicName, doc);
    ASSERT_EQ(shaped.size(), 4);
    // Initial, medial, medial and final forms: not one of them the isolated letter.
    for (quint32 glyph : shaped)
        EXPECT_FALSE(isolated.contains(glyph)) << glyph;
    QList<quint32> letters = shapedGlyphs(kArabicName, unshaped);
    std::sort(letters.begin(), letters.end());
    std::sort(isolated.begin(), isolated.end());
    EXPECT_EQ(letters, isolated);
    // "سلام" takes the lam-alef ligature: three glyphs for four letters.
    EXPECT_EQ(shapedGlyphs(u"سلام"_s, doc).size(), 3);
    EXPECT_EQ(shapedGlyphs(u"سلام"_s, unshaped).size(), 4);
}

TEST(DocumentFonts, OnlyFontsWithContextualAlternatesAreRewritten) {
    const QByteArray inter = asset(u"Inter-Bold.ttf"_s);
    const QByteArray patched = withoutContextualAlternates(inter);
    ASSERT_FALSE(patched.isEmpty());
    const QRawFont font(patched, 12);
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.familyName(), u"Inter PDF"_s);
    EXPECT_EQ(font.styleName(), u"Bold"_s);
    const QRawFont original(inter, 12);
    const QString sample = u"Ferkessédougou 07:30 ÀÉÎÕÜ"_s;
    EXPECT_EQ(font.glyphIndexesForString(sample), original.glyphIndexesForString(sample));
    EXPECT_EQ(font.advancesForGlyphIndexes(font.glyphIndexesForString(sample)),
              original.advancesForGlyphIndexes(original.glyphIndexesForString(sample)));
    EXPECT_EQ(withoutContextualAlternates(asset(u"InterTnum-Regular.ttf"_s)).isEmpty(), false);

    // Nothing to do, or nothing that reads as a font: left alone.
    EXPECT_TRUE(withoutContextualAlternates(asset(QString::fromLatin1(kArabicBoldFile))).isEmpty());
    EXPECT_TRUE(withoutContextualAlternates(inter.left(4000)).isEmpty());
    EXPECT_TRUE(withoutContextualAlternates(QByteArray("not a font at all")).isEmpty());
    EXPECT_TRUE(withoutContextualAlternates(QByteArray()).isEmpty());
}

// Inter has none of the invisible controls that set a value apart (U+2068 … U+2069): the face
// the documents print with maps them to its own zero-width space, so that the system's fallback
// face is neither picked nor embedded for them. Every other character maps as it did.
TEST(DocumentFonts, TheDocumentFaceCarriesTheInvisibleControlsAndChangesNothingElse) {
    const auto control = [](char16_t c) {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF;
    };
    QString all;
    for (char32_t c = 1; c < 0xFFFE; ++c)
        if (!QChar::isSurrogate(c))
            all.append(QChar(char16_t(c)));
    for (const QString& face : {u"Inter-Regular.ttf"_s, u"Inter-Bold.ttf"_s,
                                u"InterTnum-Regular.ttf"_s, u"InterTnum-Bold.ttf"_s}) {
        SCOPED_TRACE(face.toStdString());
        const QRawFont original(asset(face), 12);
        const QByteArray prepared = documentFace(asset(face));
        const QRawFont font(prepared, 12);
        ASSERT_TRUE(font.isValid());
        EXPECT_EQ(font.familyName(), original.familyName() + u" PDF"_s);
        const quint32 empty = font.glyphIndexesForString(QString(QChar(0x200B))).value(0);
        ASSERT_NE(empty, 0u);
        EXPECT_EQ(font.advancesForGlyphIndexes({empty}).value(0), QPointF(0, 0));
        const QList<quint32> before = original.glyphIndexesForString(all);
        const QList<quint32> after = font.glyphIndexesForString(all);
        ASSERT_EQ(before.size(), after.size());
        for (qsizetype i = 0; i < all.size(); ++i) {
            const char16_t c = all[i].unicode();
            if (control(c))
                EXPECT_EQ(after[i], before[i] != 0 ? before[i] : empty) << std::hex << int(c);
            else
                EXPECT_EQ(after[i], before[i]) << std::hex << int(c);
        }
        EXPECT_EQ(font.glyphIndexesForString(u"\u2068\u2069"_s), (QList<quint32>{empty, empty}));
        // The joiners stay out: an Arabic name needs them in the Arabic face's run.
        EXPECT_EQ(font.glyphIndexesForString(u"\u200C\u200D"_s), (QList<quint32>{0, 0}));
    }
    // A face that already has them all, or nothing to map them to, is left as the calt rewrite
    // makes it.
    const QByteArray arabic = asset(QString::fromLatin1(kArabicBoldFile));
    EXPECT_TRUE(documentFace(arabic).isEmpty());
    EXPECT_TRUE(documentFace(QByteArray("not a font at all")).isEmpty());
}

// The faces the documents print with come rewritten from the build, byte for byte as a run
// would rewrite them; a face with nothing to rewrite has no twin.
TEST(DocumentFonts, TheBuildBundlesEachRewrittenFaceAsARunWouldMakeIt) {
    for (const QString& face :
         {u"Inter-Regular.ttf"_s, u"Inter-Bold.ttf"_s, u"InterTnum-Regular.ttf"_s,
          u"InterTnum-Bold.ttf"_s, QString::fromLatin1(kArabicRegularFile),
          QString::fromLatin1(kArabicBoldFile)}) {
        SCOPED_TRACE(face.toStdString());
        const QString prepared = preparedDocumentFont(u":/assets/fonts/"_s + face);
        EXPECT_EQ(prepared, u":/assets/fonts/doc/"_s + face);
        QFile twin(prepared);
        const QByteArray bytes = twin.open(QIODevice::ReadOnly) ? twin.readAll() : QByteArray();
        EXPECT_EQ(bytes, documentFace(asset(face)));
    }
    EXPECT_EQ(loadDocumentFont(u":/assets/fonts/Inter-Bold.ttf"_s), u"Inter PDF"_s);
    EXPECT_TRUE(preparedDocumentFont(u"/usr/share/fonts/Inter-Bold.ttf"_s).isEmpty());
}

// ---- Arabic names on paper ---------------------------------------------------------------------

struct ArabicCase {
    const char* document;
    std::function<QByteArray(const TicketPrinter&)> pdf;
    bool bold; // the name's weight on that document
};

DepartureSheet smallSheet() {
    DepartureSheet s;
    s.departure.number = 12;
    s.departure.fromName = u"Gare d’Adjamé"_s;
    s.departure.toCity = u"Korhogo"_s;
    s.departure.bus.plate = u"AB-1234-CI"_s;
    s.departure.bus.number = u"7"_s;
    s.generatedAt = test::sampleDay(7, 50);
    return s;
}

// Every roll document sets its text in the bundled faces alone, the values it sets apart with
// invisible controls too.
TEST(DocumentFonts, RollDocumentsEmbedTheBundledFacesAlone) {
    const TicketPrinter printer = printerFor(PaperWidth::mm80);
    DepartureSheet sheet = smallSheet();
    sheet.passengers = {{u"1"_s, u"Kouadio Brou"_s, std::nullopt, u"Bouaké"_s, u"KEL-AAAAA"_s}};
    const QByteArray pdfs[] = {
        run(printer.ticketPdf(test::sampleReceipt())),
        run(printer.sheetPdf(sheet, u"Yao Koffi"_s, u"Transports Zuzoror"_s)),
    };
    for (const QByteArray& pdf : pdfs) {
        const QStringList faces = test::embeddedFaces(pdf);
        EXPECT_TRUE(faces.contains(u"Inter-Regular"_s)) << faces.join(u' ').toStdString();
        for (const QString& face : faces)
            EXPECT_TRUE(face == u"Inter-Regular"_s || face == u"Inter-Bold"_s)
                << face.toStdString();
    }
}

CargoItem item(const QString& destination) {
    CargoItem c;
    c.code = u"BG-7QX2MA"_s;
    c.label = u"Valise"_s;
    c.destination = destination;
    c.ownerName = u"Traoré Aminata"_s;
    c.departureBus = u"112"_s;
    c.departureNumber = 12;
    c.quantity = 1;
    c.amount = 1000;
    return c;
}

TEST(ArabicShaping, ANameInArabicScriptPrintsJoinedOnEveryDocument) {
    const ArabicCase cases[] = {
        {"ticket",
         [](const TicketPrinter& p) {
             Receipt r = test::sampleReceipt();
             r.passengerName = kArabicName;
             return run(p.ticketPdf(r));
         },
         true},
        {"hold tag",
         [](const TicketPrinter& p) {
             CargoItem c = item(u"Bouaké"_s);
             c.ownerName = kArabicName;
             return run(p.cargoLabelPdf(c, u"UTB"_s));
         },
         true},
        {"parcel label",
         [](const TicketPrinter& p) {
             Parcel parcel;
             parcel.code = u"CL-4KQ7ZB"_s;
             parcel.recipientName = kArabicName;
             parcel.to.city = u"Korhogo"_s;
             return run(p.parcelLabelPdf(parcel));
         },
         true},
        {"route sheet",
         [](const TicketPrinter& p) {
             DepartureSheet s = smallSheet();
             s.passengers = {{u"3"_s, kArabicName, std::nullopt, u"Korhogo"_s, u"KEL-1"_s}};
             return run(p.sheetPdf(s, u"Yao Koffi"_s, u"UTB"_s));
         },
         false},
        {"day report",
         [](const TicketPrinter& p) {
             DayReport r;
             r.date = u"2024-05-02"_s;
             r.agents = {{0, 5000, u"GU-1"_s, kArabicName, u"Caisse"_s}};
             return run(p.reportPdf(r, u"Yao Koffi"_s, u"UTB"_s, u"Adjamé"_s));
         },
         false},
    };
    const QString inter = loadThermalFonts().regular;
    const QString arabic = loadThermalFonts().arabic;
    for (PaperWidth paper : kPapers)
        for (const ArabicCase& c : cases) {
            const QByteArray pdf = c.pdf(printerFor(paper));
            test::checkDocument(pdf, paper, u"arabic-"_s + QString::fromLatin1(c.document));
            auto pages = run(PdfPages::open(pdf));
            const QRectF box = pages->textBounds(0, kArabicName);
            ASSERT_FALSE(box.isEmpty()) << c.document << ", " << mm(paper);
            const QImage page = test::onWhite(pages->renderRgba(0, kInkDpi));
            const int printed = test::inkPieces(page, test::pixelsOf(box, kInkDpi));
            const QFont font = documentFont(inter, arabic, base(paper), c.bold);
            EXPECT_EQ(printed, test::inkPieces(kArabicName, font, kInkDpi, true))
                << c.document << ", " << mm(paper);
            EXPECT_LT(printed, test::inkPieces(kArabicName, font, kInkDpi, false))
                << c.document << ", " << mm(paper);
        }
}

// ---- Arabic values in French lines ------------------------------------------------------------

const QString kArabicFullName = u"محمد عبد الله"_s;
const QString kArabicDriver = u"فاطمة"_s;

// Where `text` stands on the first page; a phone's pairs may come back with plain or no-break
// spaces between them, and the words of a name in Arabic script in their visual order: such a
// name is where its words are together.
QRectF runOf(const PdfPages& pages, const QString& text) {
    for (const QString& t : {text, QString(text).replace(QChar::Nbsp, u' '),
                             QString(text).replace(u' ', QChar::Nbsp)}) {
        const QRectF box = pages.textBounds(0, t);
        if (!box.isEmpty())
            return box;
    }
    QRectF all;
    for (const QString& word : text.split(u' ')) {
        const QRectF box = pages.textBounds(0, word);
        if (box.isEmpty())
            return {};
        all = all.united(box);
    }
    return all;
}

struct LineCase {
    const char* document;
    std::function<QByteArray(const TicketPrinter&)> pdf;
    // The texts of one printed line, in the order they must read from left to right.
    QStringList runs;
    // A value of the same column as the line's first value (its second run): both start at
    // the same left edge. Empty when the line has no such column.
    QString sameColumnAs = {};
};

TEST(ArabicLines, EachValueKeepsItsPlaceInTheLineOnEveryDocument) {
    const LineCase cases[] = {
        {"parcel receipt, recipient",
         [](const TicketPrinter& p) {
             Parcel parcel;
             parcel.code = u"CL-4KQ7ZB"_s;
             parcel.recipientName = kArabicFullName;
             parcel.recipientPhone = u"0707070707"_s;
             parcel.senderName = u"Bamba Issouf"_s;
             parcel.senderPhone = u"0505050505"_s;
             parcel.to.city = u"Korhogo"_s;
             parcel.to.name = u"Gare de Korhogo"_s;
             return run(p.parcelReceiptPdf(parcel));
         },
         {u"Destinataire"_s, kArabicFullName, u"·"_s, u"07 07 07 07 07"_s},
         u"CL-4KQ7ZB"_s},
        {"parcel receipt, sender",
         [](const TicketPrinter& p) {
             Parcel parcel;
             parcel.code = u"CL-4KQ7ZB"_s;
             parcel.recipientName = u"Bamba Issouf"_s;
             parcel.recipientPhone = u"0505050505"_s;
             parcel.senderName = kArabicFullName;
             parcel.senderPhone = u"0707070707"_s;
             parcel.to.city = u"Korhogo"_s;
             return run(p.parcelReceiptPdf(parcel));
         },
         {u"Expéditeur"_s, kArabicFullName, u"07 07 07 07 07"_s},
         u"CL-4KQ7ZB"_s},
        {"parcel label",
         [](const TicketPrinter& p) {
             Parcel parcel;
             parcel.code = u"CL-4KQ7ZB"_s;
             parcel.recipientName = kArabicFullName;
             parcel.senderName = u"Bamba Issouf"_s;
             parcel.from.name = u"Adjamé Nord"_s;
             parcel.to.city = u"Korhogo"_s;
             return run(p.parcelLabelPdf(parcel));
         },
         {u"Destinataire"_s, kArabicFullName},
         u"Adjamé Nord"_s},
        {"hold tag",
         [](const TicketPrinter& p) {
             CargoItem c = item(u"Bouaké"_s);
             c.ownerName = kArabicFullName;
             return run(p.cargoLabelPdf(c, u"UTB"_s));
         },
         {u"Propriétaire"_s, kArabicFullName},
         format::money(1000)},
        {"ticket",
         [](const TicketPrinter& p) {
             Receipt r = test::sampleReceipt();
             r.passengerName = kArabicFullName;
             return run(p.ticketPdf(r));
         },
         {u"Passager"_s, kArabicFullName},
         u"Bouaké"_s},
        {"route sheet, passenger",
         [](const TicketPrinter& p) {
             DepartureSheet s = smallSheet();
             s.passengers = {{u"27"_s, kArabicFullName, std::nullopt, u"Dabou"_s, u"KEL-1"_s}};
             return run(p.sheetPdf(s, u"Yao Koffi"_s, u"UTB"_s));
         },
         {u"27"_s, kArabicFullName, u"Dabou"_s}},
        {"route sheet, driver",
         [](const TicketPrinter& p) {
             DepartureSheet s = smallSheet();
             s.departure.driver =
                 Person{.id = u"p-1"_s, .name = kArabicDriver, .phone = u"0707070707"_s};
             return run(p.sheetPdf(s, u"Yao Koffi"_s, u"UTB"_s));
         },
         {u"Chauffeur"_s, kArabicDriver, u"07 07 07 07 07"_s}},
        {"day report",
         [](const TicketPrinter& p) {
             DayReport r;
             r.date = u"2024-05-02"_s;
             r.agents = {{0, 7350, u"GU-1"_s, kArabicFullName, u"Caisse"_s}};
             return run(p.reportPdf(r, u"Yao Koffi"_s, u"UTB"_s, u"Adjamé"_s));
         },
         {kArabicFullName, u"350"_s}},
    };
    for (PaperWidth paper : kPapers)
        for (const LineCase& c : cases) {
            SCOPED_TRACE(std::string(c.document) + ", " + mm(paper));
            const QByteArray pdf = c.pdf(printerFor(paper));
            test::checkDocument(
                pdf, paper,
                u"arabic-line-"_s +
                    QString::fromLatin1(c.document).replace(u", "_s, u"-"_s).replace(u' ', u'-'));
            auto pages = run(PdfPages::open(pdf));
            QList<QRectF> boxes;
            for (const QString& r : c.runs) {
                boxes.append(runOf(*pages, r));
                ASSERT_FALSE(boxes.last().isEmpty()) << r.toStdString() << " not found in\n"
                                                     << pages->text(0).toStdString();
            }
            for (qsizetype i = 1; i < boxes.size(); ++i) {
                const QRectF& a = boxes[i - 1];
                const QRectF& b = boxes[i];
                // After the run before it: further right on a line they share, or below it
                // where the line wraps (a phone moves whole to the next line).
                const bool sameLine = b.top() < a.bottom() - 0.5 && a.top() < b.bottom() - 0.5;
                const bool after =
                    sameLine ? b.left() >= a.right() - 0.5 : b.top() >= a.bottom() - 0.5;
                EXPECT_TRUE(after)
                    << c.runs[i - 1].toStdString() << " [" << a.left() << ", " << a.top() << ", "
                    << a.right() << ", " << a.bottom() << "] then " << c.runs[i].toStdString()
                    << " [" << b.left() << ", " << b.top() << ", " << b.right() << ", "
                    << b.bottom() << "]";
            }
            if (!c.sameColumnAs.isEmpty()) {
                const QRectF other = runOf(*pages, c.sameColumnAs);
                ASSERT_FALSE(other.isEmpty()) << c.sameColumnAs.toStdString();
                EXPECT_NEAR(boxes[1].left(), other.left(), 1.0);
            } else if (c.runs.size() == 2) {
                // A value alone with its figure: the name stands at the left margin.
                const QRectF label = runOf(*pages, u"Tickets vendus"_s);
                EXPECT_NEAR(boxes[0].left(), label.left(), 1.0);
            }
        }
}

// ---- Route sheet: long town names and phones --------------------------------------------------

const QString kTowns[] = {u"Yamoussoukro"_s, u"Ferkessédougou"_s,     u"Ouangolodougou"_s,
                          u"Grand-Bassam"_s, u"Kouassi-Kouassikro"_s, u"Dabou"_s,
                          u"Agnibilékrou"_s, u"Bongouanou"_s};

// Every town in every table of the sheet: counts, passengers, baggage and parcels.
DepartureSheet townsSheet() {
    DepartureSheet s = smallSheet();
    int i = 0;
    for (const QString& town : kTowns) {
        ++i;
        s.byDestination.push_back({town, i, i, i});
        s.passengers.push_back({QString::number(i), u"Koné Awa"_s, std::nullopt, town,
                                u"KEL-"_s + QString::number(i)});
        DepartureSheet::CargoRow c;
        c.code = u"BG-7QX2M"_s + QString::number(i);
        c.label = u"Sac"_s;
        c.quantity = 1;
        c.destination = town;
        s.cargo.push_back(c);
        DepartureSheet::ParcelRow p;
        p.code = u"CL-4KQ7Z"_s + QString::number(i);
        p.recipient = u"Bamba Issouf"_s;
        p.destination = town;
        p.portDu = true;
        p.price = 3000;
        s.parcels.push_back(p);
    }
    return s;
}

// The parts of a name between which a line may break: after each hyphen.
QStringList unbreakable(const QString& name) {
    QStringList parts = name.split(u'-');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        parts[i] += u'-';
    return parts;
}

TEST(SheetText, LongTownNamesBreakOnlyBetweenWordsAndColumnsLineUp) {
    for (PaperWidth paper : kPapers) {
        const QByteArray pdf =
            run(printerFor(paper).sheetPdf(townsSheet(), u"Yao Koffi"_s, u"UTB"_s));
        test::checkDocument(pdf, paper, u"route-sheet-towns"_s);
        auto pages = run(PdfPages::open(pdf));
        const QString text = pages->text(0);
        for (const QString& town : kTowns)
            for (const QString& part : unbreakable(town))
                // Once in each of the four tables, never cut inside.
                EXPECT_EQ(text.count(part), 4) << town.toStdString() << ", " << mm(paper);

        // One table's lines share their columns: in each table, every town starts at the same
        // place, whether its own line wraps or not.
        QPdfDocument doc;
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        doc.load(&buffer);
        const QString all = doc.getAllText(0).text();
        std::vector<QList<double>> lefts(4); // per table, in the order they print
        for (const QString& town : kTowns) {
            const QString first = unbreakable(town).front();
            qsizetype at = -1;
            for (auto& table : lefts) {
                at = all.indexOf(first, at + 1);
                ASSERT_GE(at, 0) << town.toStdString();
                table.append(doc.getSelectionAtIndex(0, int(at), 2).boundingRectangle().left());
            }
        }
        for (size_t t = 0; t < lefts.size(); ++t)
            for (double x : lefts[t])
                EXPECT_NEAR(x, lefts[t].front(), 1.2) << "table " << t << ", " << mm(paper);
    }
}

TEST(SheetText, AWordWiderThanItsWholeLineBreaksInsideAndStaysOnThePage) {
    DepartureSheet s = smallSheet();
    DepartureSheet::CargoRow c;
    c.code = u"BG-1"_s;
    c.label = u"Sac"_s;
    c.quantity = 1;
    c.destination = u"Kouassikouadiokrokouassikouadiokrokouassikouadiokro"_s;
    s.cargo = {c};
    for (PaperWidth paper : kPapers) {
        const QByteArray pdf = run(printerFor(paper).sheetPdf(s, u"Yao Koffi"_s, u"UTB"_s));
        auto pages = run(PdfPages::open(pdf));
        QString squeezed = pages->text(0);
        squeezed.remove(QRegularExpression(u"\\s"_s));
        EXPECT_TRUE(squeezed.contains(c.destination)) << mm(paper);
        const QRectF start = pages->textBounds(0, u"Kouassikouadio"_s);
        ASSERT_FALSE(start.isEmpty());
        EXPECT_LT(start.right(), pages->pointSize(0).width()) << mm(paper);
        EXPECT_TRUE(pages->textBounds(0, c.destination).isEmpty()) << "not broken, " << mm(paper);
    }
}

TEST(SheetText, APhoneNumberStaysOnOneLine) {
    struct Case {
        const char* what;
        std::function<QByteArray(const TicketPrinter&)> pdf;
        QString phone;
    };
    // Names that leave room on their line for the first digit pairs only.
    const auto driver = [](const QString& name) {
        return [name](const TicketPrinter& p) {
            DepartureSheet s = smallSheet();
            s.departure.driver = Person{u"pd"_s, name, u"0708091011"_s};
            return run(p.sheetPdf(s, u"Yao Koffi"_s, u"UTB"_s));
        };
    };
    const Case cases[] = {
        {"route sheet driver", driver(u"Ouattara Seydou"_s), u"07 08 09 10 11"_s},
        {"route sheet driver, hyphenated", driver(u"Kouassi Jean-Baptiste"_s), u"07 08 09 10 11"_s},
        {"parcel receipt recipient",
         [](const TicketPrinter& p) {
             Parcel parcel;
             parcel.code = u"CL-4KQ7ZB"_s;
             parcel.recipientName = u"Bamba Issouf Karim"_s;
             parcel.recipientPhone = u"+2250505050505"_s;
             return run(p.parcelReceiptPdf(parcel));
         },
         u"05 05 05 05 05"_s},
    };
    for (PaperWidth paper : kPapers)
        for (const Case& c : cases) {
            auto pages = run(PdfPages::open(c.pdf(printerFor(paper))));
            const QString text = plain(pages->text(0));
            const qsizetype at = text.indexOf(c.phone);
            ASSERT_GE(at, 0) << c.what << ", " << mm(paper) << ":\n" << text.toStdString();
            // On one line: as high as one pair of its digits.
            const QRectF phone = pages->textBounds(0, pages->text(0).mid(at, c.phone.size()));
            const QRectF pair = pages->textBounds(0, pages->text(0).mid(at, 2));
            EXPECT_LT(phone.height(), pair.height() * 1.2) << c.what << ", " << mm(paper);
        }
}

// ---- The big destination ------------------------------------------------------------------------

enum class Size { full, shrunk, body };

struct DestinationCase {
    QString destination;
    PaperWidth paper;
    // The lines it prints on, each with its size: the headline's own, shrunk to fill the width,
    // or the body size.
    QList<std::pair<QString, Size>> lines;
};

// The size in points a line was printed at: the height of its glyph boxes over their height at
// one point in the bold face.
double printedSize(const PdfPages& pages, const QString& line) {
    static const QRawFont bold(asset(u"Inter-Bold.ttf"_s), 1000);
    double top = 1e9, bottom = -1e9;
    for (quint32 g : bold.glyphIndexesForString(line)) {
        const QRectF r = bold.boundingRect(g);
        top = std::min(top, r.top());
        bottom = std::max(bottom, r.bottom());
    }
    return pages.textBounds(0, line).height() / ((bottom - top) / 1000);
}

TEST(CargoLabelText, TheDestinationBreaksAtAHyphenAndShrinksOnlyAWordThatCannotFit) {
    const PaperWidth mm58 = PaperWidth::mm58, mm80 = PaperWidth::mm80;
    const QString huge = u"Kouassikouadiokrokouassikouadiokrokouassikouadiokro"_s;
    const DestinationCase cases[] = {
        {u"Bouaké"_s, mm58, {{u"BOUAKÉ"_s, Size::full}}},
        {u"Bouaké"_s, mm80, {{u"BOUAKÉ"_s, Size::full}}},
        {u"Yamoussoukro"_s, mm58, {{u"YAMOUSSOUKRO"_s, Size::shrunk}}},
        {u"Yamoussoukro"_s, mm80, {{u"YAMOUSSOUKRO"_s, Size::full}}},
        {u"Ferkessédougou"_s, mm58, {{u"FERKESSÉDOUGOU"_s, Size::shrunk}}},
        {u"Ferkessédougou"_s, mm80, {{u"FERKESSÉDOUGOU"_s, Size::full}}},
        {u"Grand-Bassam"_s, mm58, {{u"GRAND-"_s, Size::full}, {u"BASSAM"_s, Size::full}}},
        {u"Grand-Bassam"_s, mm80, {{u"GRAND-BASSAM"_s, Size::full}}},
        {u"Kouassi-Kouassikro"_s,
         mm58,
         {{u"KOUASSI-"_s, Size::full}, {u"KOUASSIKRO"_s, Size::full}}},
        {u"Kouassi-Kouassikro"_s,
         mm80,
         {{u"KOUASSI-"_s, Size::full}, {u"KOUASSIKRO"_s, Size::full}}},
        {u"Ferkessédougou-Ouangolodougou"_s,
         mm58,
         {{u"FERKESSÉDOUGOU-"_s, Size::shrunk}, {u"OUANGOLODOUGOU"_s, Size::shrunk}}},
        {u"San Pédro Port"_s, mm80, {{u"SAN PÉDRO PORT"_s, Size::full}}},
        {huge, mm58, {{u"KOUASSIKOUADIO"_s, Size::body}}},
        {huge, mm80, {{u"KOUASSIKOUADIO"_s, Size::body}}},
    };
    for (const DestinationCase& c : cases) {
        const std::string what = c.destination.toStdString() + ", " + mm(c.paper);
        const QByteArray pdf =
            run(printerFor(c.paper).cargoLabelPdf(item(c.destination), u"UTB"_s));
        test::checkDocument(pdf, c.paper, u"cargo-label-"_s + c.destination.left(12));
        auto pages = run(PdfPages::open(pdf));
        const double headline = base(c.paper) + 12;
        double lastTop = -1;
        for (const auto& [line, size] : c.lines) {
            const QRectF box = pages->textBounds(0, line);
            ASSERT_FALSE(box.isEmpty()) << what << ": " << line.toStdString();
            EXPECT_GT(box.top(), lastTop) << what << ": " << line.toStdString() << " on its line";
            lastTop = box.bottom();
            EXPECT_LE(box.width(), contentWidth(c.paper) + 0.5) << what;
            const double printed = printedSize(*pages, line);
            switch (size) {
            case Size::full:
                EXPECT_NEAR(printed, headline, headline * 0.03)
                    << what << ": " << line.toStdString();
                break;
            case Size::shrunk:
                EXPECT_LT(printed, headline * 0.97) << what << ": " << line.toStdString();
                EXPECT_GT(printed, base(c.paper) * 1.03) << what << ": " << line.toStdString();
                // As large as the width allows.
                EXPECT_GT(box.width(), contentWidth(c.paper) * 0.96) << what;
                break;
            case Size::body:
                EXPECT_NEAR(printed, base(c.paper), base(c.paper) * 0.03) << what;
                break;
            }
        }
        // The bus is named once.
        EXPECT_TRUE(pages->text(0).contains(u"Départ 12 · Car 112"_s)) << what;
    }
}

} // namespace
