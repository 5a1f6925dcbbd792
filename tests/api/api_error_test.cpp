/*
 * Checks how any failure becomes an ApiError, and which French text that error shows, without a
 * client or a server. Failures are built by hand and handed to ApiError::from() as exception
 * pointers, the form in which a caught one would arrive. from() settles code, status and title;
 * message() then picks the text from these, and mayHaveCommitted() tells whether a retry must
 * assume that the change was made.
 */
#include "core/api/api_error.h"
#include "core/json.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace ovra;

namespace {

// Wraps the answer without throwing it. An absent status stands for an answer that carried none,
// which is not the same as HttpFailure::noAnswer().
ApiError fromAnswer(std::optional<int> status, const char* body) {
    return ApiError::from(std::make_exception_ptr(HttpFailure::answer(status, QByteArray(body))));
}

// Every row is given the same server title, which must lose against the fixed text.
TEST(ApiErrorMessage, FixedTableGivesItsTextWhateverTheTitle) {
    const std::pair<const char*, const char16_t*> table[] = {
        {"NETWORK", u"Pas de connexion au serveur. Vérifiez internet puis réessayez."},
        {"INTERNAL_ERROR", u"Le serveur a un souci. Réessayez dans un instant."},
        {"AUTH_INVALID_CREDENTIALS", u"Matricule ou code PIN incorrect."},
        {"AUTH_ACCOUNT_LOCKED", u"Trop d\u2019essais. Compte bloqué quelques minutes."},
        {"PARCEL_SAME_PHONE",
         u"L\u2019expéditeur et le destinataire ne peuvent pas avoir le même numéro."},
        {"AUTH_DEVICE_UNKNOWN", u"Cet appareil n\u2019est pas encore autorisé. La direction doit "
                                u"l\u2019autoriser (Postes autorisés), puis reconnectez-vous."},
        {"DEVICE_REVOKED", u"Cet appareil a été désactivé par la compagnie."},
        {"AUTH_REFRESH_INVALID", u"Session terminée. Reconnectez-vous."},
        {"AUTH_REFRESH_REUSED", u"Session terminée par sécurité. Reconnectez-vous."},
        {"FORBIDDEN", u"Votre rôle ne permet pas cette action."},
        {"NO_OPEN_CASH_SESSION", u"Ouvrez votre caisse avant d\u2019encaisser."},
        {"CASH_SESSION_ALREADY_OPEN", u"Votre caisse est déjà ouverte."},
        {"CASH_GAP_REASON_REQUIRED", u"Il y a un écart. Expliquez pourquoi."},
        {"CASH_INSUFFICIENT", u"Pas assez d\u2019espèces dans la caisse."},
        {"SEAT_UNAVAILABLE", u"Cette place vient d\u2019être prise. Choisissez-en une autre."},
        {"DEPARTURE_NOT_LOADING", u"Ce départ n\u2019accepte plus de passagers."},
        {"CONTROL_NOTE_REQUIRED",
         u"Le comptage ne correspond pas aux tickets scannés : expliquez l\u2019écart."},
        {"DEPARTURE_EMPTY", u"Aucun passager sur ce départ."},
        {"BUS_BUSY", u"Ce car est déjà sur un départ en chargement."},
        {"DEPARTURE_HAS_SALES", u"Des tickets sont déjà vendus : impossible de changer de car."},
        {"DESTINATION_UNKNOWN", u"Cette destination n\u2019existe pas sur la ligne."},
        {"FREE_REASON_REQUIRED", u"Ticket gratuit : indiquez la raison."},
        {"NOT_A_STATION_AGENT", u"Votre compte n\u2019est rattaché à aucune gare."},
        {"IDEMPOTENCY_IN_PROGRESS", u"Opération déjà en cours, patientez."},
    };
    for (const auto& [code, text] : table) {
        SCOPED_TRACE(code);
        // All codes get status 409, even NETWORK, which has none in practice: the text hangs on
        // the code and not on the status.
        const ApiError e(QString::fromLatin1(code), 409, QStringLiteral("Titre du serveur"));
        EXPECT_EQ(e.message(), QString::fromUtf16(text));
    }
}

// The two steps after the fixed table: a code it does not know shows the title if there is one,
// and otherwise the generic text. Codes made from a status, such as HTTP_404, take the same way.
TEST(ApiErrorMessage, TitleThenGenericText) {
    const QString generic = QStringLiteral("Une erreur est survenue. Réessayez.");
    EXPECT_EQ(
        ApiError(QStringLiteral("SOMETHING_NEW"), 422, QStringLiteral("Tarif absent")).message(),
        QStringLiteral("Tarif absent"));
    EXPECT_EQ(ApiError(QStringLiteral("SOMETHING_NEW"), 422).message(), generic);
    EXPECT_EQ(ApiError(QStringLiteral("HTTP_404"), 404).message(), generic);
    // A code made on the device shows its own title.
    EXPECT_EQ(ApiError(QStringLiteral("VALIDATION"), std::nullopt,
                       QStringLiteral("Indiquez le montant et le motif."))
                  .message(),
              QStringLiteral("Indiquez le montant et le motif."));
    // The static form makes the same choice from a code and a title, without an error object; here
    // the title "x" loses to the fixed text.
    EXPECT_EQ(ApiError::messageFor(QStringLiteral("SEAT_UNAVAILABLE"), QStringLiteral("x")),
              QStringLiteral("Cette place vient d’être prise. Choisissez-en une autre."));
}

TEST(ApiErrorFrom, AnswersOfTheServer) {
    struct Case {
        const char* name;
        std::optional<int> status;
        const char* body;
        const char* code;
        // Differs from `status` in one case: an answer without a status is recorded as 0, which
        // also gives the code HTTP_0.
        std::optional<int> expectedStatus;
        std::optional<QString> title;
    };
    // A code counts only as a text inside an object, and then it wins over the status, as
    // MAINTENANCE does over 503. Failing that, 500 and 503 become INTERNAL_ERROR and the others
    // HTTP_ plus the status. A number as code also costs the title: {"code":12,"title":"t"} ends
    // as HTTP_400 with no title. A title that is not a text is dropped while the code stays.
    const Case cases[] = {
        {"code and title", 409, R"({"code":"SEAT_UNAVAILABLE","title":"Prise"})",
         "SEAT_UNAVAILABLE", 409, QStringLiteral("Prise")},
        {"code without title", 400, R"({"code":"BAD_SEAT","extra":1})", "BAD_SEAT", 400,
         std::nullopt},
        {"title not a text", 400, R"({"code":"BAD_SEAT","title":5})", "BAD_SEAT", 400,
         std::nullopt},
        {"503 with a code keeps it", 503, R"({"code":"MAINTENANCE"})", "MAINTENANCE", 503,
         std::nullopt},
        {"code not a text", 400, R"({"code":12,"title":"t"})", "HTTP_400", 400, std::nullopt},
        {"html page", 404, "<html><body>Not found</body></html>", "HTTP_404", 404, std::nullopt},
        {"empty body", 401, "", "HTTP_401", 401, std::nullopt},
        {"array body", 409, R"(["SEAT_UNAVAILABLE"])", "HTTP_409", 409, std::nullopt},
        {"500 without code", 500, "oops", "INTERNAL_ERROR", 500, std::nullopt},
        {"503 without code", 503, R"({"error":"down"})", "INTERNAL_ERROR", 503, std::nullopt},
        {"no status", std::nullopt, "", "HTTP_0", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ApiError e = fromAnswer(c.status, c.body);
        EXPECT_EQ(e.code(), QString::fromLatin1(c.code));
        EXPECT_EQ(e.status(), c.expectedStatus);
        EXPECT_EQ(e.title(), c.title);
        // An answer is never the network error, not even one that is empty or has no status.
        EXPECT_FALSE(e.isNetwork());
    }
    // The derived codes go through the same table: INTERNAL_ERROR has a text of its own there,
    // HTTP_404 has not.
    EXPECT_EQ(fromAnswer(503, "").message(),
              QStringLiteral("Le serveur a un souci. Réessayez dans un instant."));
    EXPECT_EQ(fromAnswer(404, "<html/>").message(),
              QStringLiteral("Une erreur est survenue. Réessayez."));
}

// No status and no title are set, so the text can come from the fixed table alone.
TEST(ApiErrorFrom, NoAnswerIsTheNetworkError) {
    const ApiError e = ApiError::from(std::make_exception_ptr(HttpFailure::noAnswer()));
    EXPECT_EQ(e.code(), QStringLiteral("NETWORK"));
    EXPECT_TRUE(e.isNetwork());
    EXPECT_EQ(e.status(), std::nullopt);
    EXPECT_EQ(e.title(), std::nullopt);
    EXPECT_EQ(e.message(),
              QStringLiteral("Pas de connexion au serveur. Vérifiez internet puis réessayez."));
}

// Failures that are not answers: an ApiError passes through unchanged, a cause is taken out of its
// wrapper and judged by itself, and whatever is left becomes UNKNOWN.
TEST(ApiErrorFrom, OtherFailures) {
    const ApiError seat(QStringLiteral("SEAT_UNAVAILABLE"), 409, QStringLiteral("t"));
    const ApiError same = ApiError::from(std::make_exception_ptr(seat));
    EXPECT_EQ(same.code(), seat.code());
    EXPECT_EQ(same.title(), seat.title());

    // The ApiError lies one level down, inside an HttpFailure. Its code and status must come out,
    // as if it had not been wrapped.
    const ApiError wrapped = ApiError::from(
        std::make_exception_ptr(HttpFailure::causedBy(std::make_exception_ptr(seat))));
    EXPECT_EQ(wrapped.code(), QStringLiteral("SEAT_UNAVAILABLE"));
    EXPECT_EQ(wrapped.status(), 409);

    // Our own code failing on the way is not a network failure.
    const ApiError ours = ApiError::from(std::make_exception_ptr(
        HttpFailure::causedBy(std::make_exception_ptr(std::runtime_error("store locked")))));
    // UNKNOWN shows what the exception says. NETWORK here would send the user to check a
    // connection that works.
    EXPECT_EQ(ours.code(), QStringLiteral("UNKNOWN"));
    EXPECT_EQ(ours.message(), QStringLiteral("store locked"));

    // The text is put together from the field and the problem, so the message names the field,
    // seat, that could not be read.
    const ApiError format = ApiError::from(std::make_exception_ptr(
        FormatError(QStringLiteral("seat"), QStringLiteral("expected a text, got a number"))));
    EXPECT_EQ(format.code(), QStringLiteral("UNKNOWN"));
    EXPECT_EQ(format.status(), std::nullopt);
    EXPECT_EQ(format.message(),
              QStringLiteral("format error: seat: expected a text, got a number"));

    // An int is no std::exception and has no text to give; it must still end as an ApiError rather
    // than escape from from().
    EXPECT_EQ(ApiError::from(std::make_exception_ptr(42)).code(), QStringLiteral("UNKNOWN"));
}

// After these the server may hold the change: the caller retries under the same keys. After
// a refusal it holds nothing, and the next attempt is a new one.
TEST(ApiError, WhatMayHaveBeenCarriedOut) {
    // There is no name field, as the text form of the error identifies the case when a check
    // fails.
    struct Case {
        ApiError error;
        bool mayHaveCommitted;
    };
    // The status alone does not decide. Of the 409s, IDEMPOTENCY_IN_PROGRESS is true because the
    // first attempt is still running, while SEAT_UNAVAILABLE is a refusal. A 503 is true even with
    // a code of its own, and an unreadable answer is true because nobody knows what came before
    // it.
    const Case cases[] = {
        {ApiError::network(), true},
        {ApiError(QStringLiteral("INTERNAL_ERROR"), 500), true},
        {ApiError(QStringLiteral("MAINTENANCE"), 503, QStringLiteral("En maintenance")), true},
        {ApiError(QStringLiteral("UNKNOWN"), std::nullopt, QStringLiteral("Réponse illisible")),
         true},
        {ApiError(QStringLiteral("IDEMPOTENCY_IN_PROGRESS"), 409), true},
        {ApiError(QStringLiteral("SEAT_UNAVAILABLE"), 409), false},
        {ApiError(QStringLiteral("NO_OPEN_CASH_SESSION"), 409), false},
        {ApiError(QStringLiteral("HTTP_404"), 404), false},
        {ApiError(QStringLiteral("FORBIDDEN"), 403), false},
        {ApiError(QStringLiteral("VALIDATION_FAILED"), 422), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.mayHaveCommitted(), c.mayHaveCommitted)
            << c.error.toString().toStdString();
}

// A missing status is written as null, which keeps it apart from a status of 0.
TEST(ApiError, TextForm) {
    EXPECT_EQ(ApiError(QStringLiteral("SEAT_UNAVAILABLE"), 409).toString(),
              QStringLiteral("ApiError(SEAT_UNAVAILABLE, 409)"));
    EXPECT_EQ(ApiError::network().toString(), QStringLiteral("ApiError(NETWORK, null)"));
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses. what()
    // has to give the same text as toString(), so that logs of plain exceptions read alike.
    EXPECT_STREQ(ApiError::network().what(), "ApiError(NETWORK, null)");
}

} // namespace
