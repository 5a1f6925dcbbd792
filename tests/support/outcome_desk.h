#pragma once

// The faults of the stand-in after which a call that moves money or cargo has an unknown
// outcome, and the whole window on the shared stand-in to meet them: signed in through the
// route table, with a client that waits a second for an answer.

#include "core/format.h"
#include "core/locations.h"
#include "core/ops_repository.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "features/cash/cash_screen.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ovra::test {

struct UnknownOutcome {
    const char* name;
    QString fault;
    bool commits; // the server made the change although the client heard no success
};

inline void PrintTo(const UnknownOutcome& c, std::ostream* os) {
    *os << c.name;
}

// No answer after the commit, one past the client's wait, a 500 before anything is done, a
// success whose answer is no JSON.
inline const auto kUnknownOutcomes =
    testing::Values(UnknownOutcome{"droppedAfterCommit", QStringLiteral("drop"), true},
                    UnknownOutcome{"hanging", QStringLiteral("hang"), true},
                    UnknownOutcome{"serverError", QStringLiteral("fail500"), false},
                    UnknownOutcome{"garbledAfterCommit", QStringLiteral("garble"), true});

inline std::string outcomeName(const testing::TestParamInfo<UnknownOutcome>& info) {
    return info.param.name;
}

// How long a hang holds the answer back: past the client's wait of a second.
inline constexpr int kHangMs = 2500;

// What the notice shows on its line `label` ("" when it has no such line).
inline QString attemptLine(const QWidget* notice, const QString& label) {
    const auto* value = notice ? notice->findChild<ui::RichLabel*>(u"attempt:" + label) : nullptr;
    return value ? value->text() : QString();
}

class Desk {
public:
    Desk()
        : standin(sharedStandin())
        , f(standin, {1280, 800}, {apiConfigProvider.overrideWithValue(config(standin))}) {
        f.control(QStringLiteral("/_standin/reset"), {});
    }

    // Arms the fault for the next POST on `path` ("/v1/…").
    void arm(const QString& path, const UnknownOutcome& c) {
        QJsonObject fault{{QStringLiteral("method"), QStringLiteral("POST")},
                          {QStringLiteral("path"), path},
                          {QStringLiteral("fault"), c.fault}};
        if (c.fault == QStringLiteral("hang"))
            fault.insert(QStringLiteral("holdMs"), kHangMs);
        EXPECT_EQ(
            f.control(QStringLiteral("/_standin/arm"), fault)[QStringLiteral("armed")].toInt(), 1);
    }
    // The journal from here on.
    void mark() { m_mark = standin.state()[QStringLiteral("lastRequest")].toInteger(); }
    QList<QJsonObject> postsTo(const QString& path) const {
        QList<QJsonObject> out;
        for (const QJsonObject& r : standin.requestsSince(m_mark))
            if (r[QStringLiteral("method")] == QStringLiteral("POST") &&
                r[QStringLiteral("path")] == path)
                out.append(r);
        return out;
    }
    qint64 count(const QString& what) const { return standin.state()[what].toInteger(); }
    std::shared_ptr<OpsRepository> repo() { return f.scope.read(opsRepositoryProvider); }
    // What the agent's drawer has taken in, on the server.
    qint64 taken() {
        const auto session = run(repo()->cash(OpsRepository::Offline::fail));
        return session ? session->totals.total : 0;
    }
    // The sheet on top of the window, unless it is closing.
    ui::SheetLayout* sheet() const {
        ui::OverlayHost* host = ui::OverlayHost::of(f.window.get(), false);
        ui::SheetRoute* top = host ? host->topRoute() : nullptr;
        return top && !top->isClosed() ? qobject_cast<ui::SheetLayout*>(top->content()) : nullptr;
    }
    QString toast() const {
        ui::OverlayHost* host = ui::OverlayHost::of(f.window.get(), false);
        ui::SnackBar* t = host ? host->currentToast() : nullptr;
        return t && !t->isLeaving() ? t->message() : QString();
    }
    // The cash screen through its route, once it shows `total` as taken in.
    bool cashShows(qint64 total) {
        auto* cash = f.open<features::CashScreen>(loc::cash(), 10000);
        if (!cash)
            return false;
        return waitUntil(
            [&] {
                for (ui::Metric* m : cash->metrics())
                    if (m->labelLabel()->text() == QStringLiteral("Total encaissé"))
                        return m->valueLabel()->text() == format::money(total);
                return false;
            },
            10000);
    }

    Standin& standin;
    AppFrame f;

private:
    static ApiConfig config(const Standin& standin) {
        ApiConfig c = FrameFixture::config(standin.baseUrl());
        c.receiveTimeout = std::chrono::seconds(1);
        return c;
    }

    qint64 m_mark = 0;
};

} // namespace ovra::test
