/*
 * Turns whatever ended a server call into a single ApiError and picks the French text shown for
 * it. ApiError::from sorts the caught failure: an ApiError passes through, an HttpFailure goes to
 * fromHttp, and the rest becomes "UNKNOWN" with its own text. The resulting code then drives both
 * the wording, through messageFor, and the retry decision, through mayHaveCommitted. Renaming a
 * code here therefore changes what the user reads and whether a repeat needs the same keys.
 */
#include "core/api/api_error.h"

#include <array>
#include <utility>

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace ovra {

namespace {

// Plain pointers to UTF-16 literals keep the table constexpr; both texts must end in a null, since
// fromUtf16 is given no length.
struct Entry {
    const char16_t* code;
    const char16_t* message;
};

// The texts use the typographic apostrophe and plain spaces before colons.
constexpr std::array<Entry, 24> messageTable{{
    {u"NETWORK", u"Pas de connexion au serveur. Vérifiez internet puis réessayez."},
    {u"INTERNAL_ERROR", u"Le serveur a un souci. Réessayez dans un instant."},
    {u"AUTH_INVALID_CREDENTIALS", u"Matricule ou code PIN incorrect."},
    {u"AUTH_ACCOUNT_LOCKED", u"Trop d’essais. Compte bloqué quelques minutes."},
    {u"PARCEL_SAME_PHONE", u"L’expéditeur et le destinataire ne peuvent pas avoir le même numéro."},
    {u"AUTH_DEVICE_UNKNOWN",
     u"Cet appareil n’est pas encore autorisé. La direction doit l’autoriser "
     u"(Postes autorisés), puis reconnectez-vous."},
    {u"DEVICE_REVOKED", u"Cet appareil a été désactivé par la compagnie."},
    {u"AUTH_REFRESH_INVALID", u"Session terminée. Reconnectez-vous."},
    {u"AUTH_REFRESH_REUSED", u"Session terminée par sécurité. Reconnectez-vous."},
    {u"FORBIDDEN", u"Votre rôle ne permet pas cette action."},
    {u"NO_OPEN_CASH_SESSION", u"Ouvrez votre caisse avant d’encaisser."},
    {u"CASH_SESSION_ALREADY_OPEN", u"Votre caisse est déjà ouverte."},
    {u"CASH_GAP_REASON_REQUIRED", u"Il y a un écart. Expliquez pourquoi."},
    {u"CASH_INSUFFICIENT", u"Pas assez d’espèces dans la caisse."},
    {u"SEAT_UNAVAILABLE", u"Cette place vient d’être prise. Choisissez-en une autre."},
    {u"DEPARTURE_NOT_LOADING", u"Ce départ n’accepte plus de passagers."},
    {u"CONTROL_NOTE_REQUIRED",
     u"Le comptage ne correspond pas aux tickets scannés : expliquez l’écart."},
    {u"DEPARTURE_EMPTY", u"Aucun passager sur ce départ."},
    {u"BUS_BUSY", u"Ce car est déjà sur un départ en chargement."},
    {u"DEPARTURE_HAS_SALES", u"Des tickets sont déjà vendus : impossible de changer de car."},
    {u"DESTINATION_UNKNOWN", u"Cette destination n’existe pas sur la ligne."},
    {u"FREE_REASON_REQUIRED", u"Ticket gratuit : indiquez la raison."},
    {u"NOT_A_STATION_AGENT", u"Votre compte n’est rattaché à aucune gare."},
    {u"IDEMPOTENCY_IN_PROGRESS", u"Opération déjà en cours, patientez."},
}};

// Built on the first lookup and shared afterwards; the language makes that first initialisation
// thread-safe. A code listed twice would keep its later text.
const QHash<QString, QString>& messages() {
    static const QHash<QString, QString> byCode = [] {
        QHash<QString, QString> h;
        h.reserve(static_cast<qsizetype>(messageTable.size()));
        for (const Entry& e : messageTable)
            h.insert(QString::fromUtf16(e.code), QString::fromUtf16(e.message));
        return h;
    }();
    return byCode;
}

// Needs a non-null pointer, as rethrowing a null one is undefined; from() tests for that and
// fromHttp tests the cause.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erreur inattendue.");
    }
}

// The order of the tests matters. A failure made by causedBy also counts as unanswered, so its
// cause must be looked at first or it would be reported as "NETWORK".
ApiError fromHttp(const HttpFailure& f) {
    if (f.cause()) {
        try {
            std::rethrow_exception(f.cause());
        } catch (const ApiError& e) {
            // Keeps the code, status and title of an error already in final form.
            return e;
        } catch (...) {
            // Our own code failed on the way: not the network's doing.
            return ApiError(QStringLiteral("UNKNOWN"), std::nullopt, failureText(f.cause()));
        }
    }
    if (!f.answered())
        return ApiError::network();
    if (!f.body().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(f.body());
        if (doc.isObject()) {
            const QJsonObject o = doc.object();
            const QJsonValue code = o.value(QLatin1String("code"));
            // The server's own code wins over the status, even for a 5xx. A body that is empty,
            // not a JSON object or without a text code falls through to the status below.
            if (code.isString()) {
                const QJsonValue title = o.value(QLatin1String("title"));
                return ApiError(code.toString(), f.status(),
                                title.isString() ? std::optional<QString>(title.toString())
                                                 : std::nullopt);
            }
        }
    }
    // Without a usable code the status decides: 404 gives "HTTP_404", which the table lacks, so
    // the generic text is shown; 502 gives "INTERNAL_ERROR". An absent status counts as 0 and
    // gives "HTTP_0".
    const int status = f.status().value_or(0);
    if (status < 500)
        return ApiError(u"HTTP_" + QString::number(status), status);
    return ApiError(QStringLiteral("INTERNAL_ERROR"), status);
}

} // namespace

// m_what is built last because toString() reads m_code and m_status; the members must stay
// declared in this order. Storing it lets what() hand out a pointer that lives as long as the
// error.
ApiError::ApiError(QString code, std::optional<int> status, std::optional<QString> title)
    : m_code(std::move(code))
    , m_status(status)
    , m_title(std::move(title))
    , m_what(toString().toStdString()) {}

const ApiError& ApiError::network() {
    static const ApiError instance(QStringLiteral("NETWORK"));
    return instance;
}

bool ApiError::isNetwork() const {
    return m_code == u"NETWORK";
}

// The status test catches a 5xx that came with a code of its own: a 503 with any code is true, a
// 404 as "HTTP_404" is false.
bool ApiError::mayHaveCommitted() const {
    return isNetwork() || m_code == u"UNKNOWN" || m_code == u"INTERNAL_ERROR" ||
           m_code == u"IDEMPOTENCY_IN_PROGRESS" || (m_status && *m_status >= 500);
}

QString ApiError::messageFor(const QString& code, const std::optional<QString>& title) {
    const auto& table = messages();
    if (auto it = table.constFind(code); it != table.constEnd())
        return *it;
    if (title)
        return *title;
    return QStringLiteral("Une erreur est survenue. Réessayez.");
}

QString ApiError::toString() const {
    return u"ApiError(" + m_code + u", " +
           (m_status ? QString::number(*m_status) : QStringLiteral("null")) + u')';
}

// A null pointer is answered first, since it cannot be rethrown.
ApiError ApiError::from(std::exception_ptr failure) {
    if (!failure)
        return ApiError(QStringLiteral("UNKNOWN"), std::nullopt,
                        QStringLiteral("Erreur inattendue."));
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        return e;
    } catch (const HttpFailure& f) {
        return fromHttp(f);
    } catch (...) {
        return ApiError(QStringLiteral("UNKNOWN"), std::nullopt, failureText(failure));
    }
}

// Marked as unanswered with no status, so the cause alone tells what happened.
HttpFailure HttpFailure::causedBy(std::exception_ptr cause) {
    HttpFailure f(false, std::nullopt, {});
    f.m_cause = std::move(cause);
    return f;
}

const char* HttpFailure::what() const noexcept {
    return m_answered ? "HTTP failure with an answer" : "HTTP failure without an answer";
}

} // namespace ovra
