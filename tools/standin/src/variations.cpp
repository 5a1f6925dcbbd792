/*
 * Bends finished answers to the chosen options and puts them on the HTTP response. varyJson parses
 * a body, sends it through vary and varyObject, which call each other down the tree, and
 * serialises the result again. writeAnswer then decides on headers and on whole or chunked
 * sending. answerUnused looks a call up in a fixed table, and firstReplayFailure turns an option
 * into a ready answer. Nothing here changes the options or keeps state between calls, apart from
 * the table built on first use.
 */
#include "variations.h"

#include <algorithm>
#include <httplib.h>
#include <memory>
#include <regex>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace standin {

namespace {

struct UnusedCall {
    const char* method;
    std::regex path;
};

const std::vector<UnusedCall>& unusedCalls() {
    // Built once, on the first call, because compiling the expressions for each request would be
    // wasteful. C++ guarantees that concurrent first calls initialise a local static only once,
    // and it is only read afterwards.
    static const std::vector<UnusedCall> calls = [] {
        const char* admin = "(stations|agents|buses|staff|cargo-rates|routes|brokers)";
        std::vector<UnusedCall> out;
        auto add = [&](const char* method, const std::string& path) {
            out.push_back({method, std::regex("/v1" + path)});
        };
        add("POST", "/auth/logout");
        add("POST", "/ops/cash/open");
        add("POST", "/ops/cash/expenses");
        add("PATCH", "/ops/departures/[^/]+");
        add("POST", "/ops/departures/[^/]+/depart");
        add("POST", "/ops/cargo");
        add("PUT", "/ops/cargo/[^/]+/photo");
        add("PUT", "/ops/parcels/[^/]+/photo");
        // Unlike "[^/]+", ".+" can span slashes, so a parcel path of any depth matches as long as
        // it ends in one of the three words.
        add("POST", "/ops/parcels/.+/(deliver|cancel|resend-code)");
        add("POST", std::string("/ops/direction/") + admin);
        add("PATCH", std::string("/ops/direction/") + admin + "/[^/]+");
        add("PUT", std::string("/ops/direction/") + admin + "/[^/]+");
        add("PATCH", "/ops/direction/settings");
        add("PUT", "/ops/direction/parcel-rates");
        add("POST", "/ops/direction/devices");
        add("POST", "/ops/direction/devices/[^/]+/revoke");
        add("DELETE", "/ops/direction/devices/pending/[^/]+");
        return out;
    }();
    return calls;
}

// An unknown member a reader must step over: an object, a list, a null inside.
QJsonValue unknownMember() {
    return QJsonObject{{QStringLiteral("note"), QStringLiteral("membre inconnu")},
                       {QStringLiteral("items"), QJsonArray{1, QStringLiteral("x"), QJsonValue()}},
                       {QStringLiteral("flag"), true}};
}

// Objects whose keys are data, not members (the prices of a destination by size): left as
// they are.
bool isMap(const QString& key) {
    return key == u"prices";
}

// Declared ahead because varyObject needs it for member values while it needs varyObject for
// nested objects.
QJsonValue vary(const QJsonValue& v, const Options& o);

QJsonObject varyObject(const QJsonObject& in, const Options& o) {
    QJsonObject out;
    for (auto it = in.begin(); it != in.end(); ++it) {
        // Only object members are dropped. A null inside a list passes through vary unchanged,
        // which keeps positions intact, such as the aisle in the rows of a seat map.
        if (it->isNull() && o.optionalMembers == Options::OptionalMembers::absent)
            continue;
        // A map is copied without descending, so it gains no extra member that a reader would take
        // for one more key, and nulls inside it stay.
        out.insert(it.key(), isMap(it.key()) ? *it : vary(*it, o));
    }
    if (o.optionalMembers == Options::OptionalMembers::null) {
        // The optional members the stand-in leaves out otherwise, sent as null: the other
        // departure of a check-in result, the withdrawal code of a parcel.
        if (out.contains(QStringLiteral("result")) && out.contains(QStringLiteral("counts")) &&
            !out.contains(QStringLiteral("other")))
            out.insert(QStringLiteral("other"), QJsonValue());
        if (out.contains(QStringLiteral("sender")) && out.contains(QStringLiteral("recipient")) &&
            !out.contains(QStringLiteral("withdrawalCode")))
            out.insert(QStringLiteral("withdrawalCode"), QJsonValue());
    }
    // Added after the members were walked, so the unknown member is not varied itself and keeps
    // its inner null even when null members are being left out.
    if (o.extraMembers)
        out.insert(QStringLiteral("standinExtra"), unknownMember());
    return out;
}

QJsonValue vary(const QJsonValue& v, const Options& o) {
    if (v.isObject())
        return varyObject(v.toObject(), o);
    if (v.isArray()) {
        QJsonArray out;
        for (const auto& item : v.toArray())
            out.append(vary(item, o));
        return out;
    }
    return v;
}

} // namespace

bool answerUnused(const std::string& method, const std::string& path) {
    // regex_match needs the whole path to fit: PUT "/v1/ops/cargo/12/photo" is found,
    // "/v1/ops/cargo/12" is not.
    return std::any_of(unusedCalls().begin(), unusedCalls().end(), [&](const UnusedCall& c) {
        return method == c.method && std::regex_match(path, c.path);
    });
}

QByteArray varyJson(const QByteArray& body, const Options& options) {
    // With nothing to vary, the handler's bytes go out untouched instead of being parsed and
    // written anew.
    if (!options.extraMembers && options.optionalMembers == Options::OptionalMembers::asIs)
        return body;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return body;
    const QJsonValue varied =
        vary(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()), options);
    return varied.isArray() ? QJsonDocument(varied.toArray()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(varied.toObject()).toJson(QJsonDocument::Compact);
}

std::optional<Canned> firstReplayFailure(const Options& options) {
    if (options.failFirstReplay.empty())
        return std::nullopt;
    if (options.failFirstReplay == "in-progress")
        return Canned{
            409,
            QByteArrayLiteral(
                R"({"code":"IDEMPOTENCY_IN_PROGRESS","title":"Opération déjà en cours."})"),
            "application/json"};
    // By now the option must hold a number, since stoi throws on other text.
    const int status = std::stoi(options.failFirstReplay);
    // A 500 of the server itself, with its error body; any other 5xx as a proxy in front of it
    // writes one: a page of text.
    if (status == 500)
        return Canned{
            500,
            QByteArrayLiteral(R"({"code":"INTERNAL_ERROR","title":"Erreur interne simulée."})"),
            "application/json"};
    return Canned{status, QByteArrayLiteral("Service Unavailable"), "text/plain"};
}

void writeAnswer(httplib::Response& res, int status, const QByteArray& body,
                 const std::string& contentType, const Options& options) {
    res.status = status;
    if (options.connectionClose)
        res.set_header("Connection", "close");
    // The connection header is set before this return, so a 204 carries it too.
    if (status == 204)
        return; // no body, no content type
    std::string type = contentType;
    if (options.charset && type.find("charset") == std::string::npos)
        type += "; charset=utf-8";
    // An empty body is sent in one piece even when chunking is on.
    if (!options.chunked || body.isEmpty()) {
        res.set_content(std::string(body.constData(), size_t(body.size())), type);
        return;
    }
    // Pieces of no particular size, the first one short, so that no reader can count on
    // receiving a member whole.
    auto data = std::make_shared<std::string>(body.constData(), size_t(body.size()));
    // The library calls the provider after this function has returned, so the lambda shares
    // ownership of a copy; a reference to body could dangle by then. For 2000 bytes the pieces are
    // 7, 1024 and 969 long, at offsets 0, 7 and 1031, and the call at offset 2000 ends the stream.
    res.set_chunked_content_provider(type, [data](size_t offset, httplib::DataSink& sink) {
        if (offset >= data->size()) {
            sink.done();
            return true;
        }
        const size_t piece = std::min<size_t>(offset == 0 ? 7 : 1024, data->size() - offset);
        return sink.write(data->data() + offset, piece);
    });
}

} // namespace standin
