// Demo data of one intercity operator in Côte d'Ivoire, rebuilt identically on
// every start and reset (only the service day moves). Times are UTC, which is
// also local time in Abidjan.
#include "server.h"
#include "util.h"

#include <random>

namespace standin {

namespace {

// UTF-8 text, read with fromUtf8() because of the accents. The array size is the range of the
// draw, so adding or removing a name shifts the generated people even though the generator starts
// from the same state.
const char* const kFirstNames[] = {
    "Aya",      "Adjoua",     "Akissi",    "Amenan", "Affoué", "Mariam",        "Fatoumata",
    "Awa",      "Salimata",   "Aminata",   "Rokia",  "Nadège", "Estelle",       "Christelle",
    "Kouadio",  "Kouassi",    "Koffi",     "Yao",    "Konan",  "Kouamé",        "Yapi",
    "Serge",    "Hervé",      "Arsène",    "Bakary", "Moussa", "Issouf",        "Seydou",
    "Lassina",  "Souleymane", "Abdoulaye", "Siaka",  "Drissa", "Jean-Baptiste", "Franck",
    "Wilfried", "Ange",       "Clarisse",  "Prisca", "Habib"};
const char* const kLastNames[] = {
    "Kouassi",  "Koffi",     "Konan",    "Yao",     "Kouamé", "N'Guessan", "Koné",    "Traoré",
    "Ouattara", "Coulibaly", "Bamba",    "Diabaté", "Touré",  "Cissé",     "Sangaré", "Fofana",
    "Doumbia",  "Kamagaté",  "Bakayoko", "Zadi",    "Gnagne", "Aka",       "Ehui",    "Brou",
    "Kacou",    "Tanoh",     "Assi",     "Djédjé",  "Dosso",  "Amani",     "Yeboua",  "Ahoua"};

// Fills the store through small helpers that each build one kind of record. They share one random
// generator, so the data depends on the order of the calls: a new sale or parcel in the middle of
// run() changes the names, codes and phones drawn after it.
struct Seeder {
    Store& s;
    QDate today;
    // A fixed starting state makes the sequence of draws repeat for each new Seeder.
    std::mt19937 rng{20240615};

    // Draws from 0 to n - 1, both included. n must be at least 1, because the distribution
    // requires its lower bound not to exceed its upper one; an empty array or stop list can't be
    // drawn from.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    QString person() {
        return QString::fromUtf8(kFirstNames[pick(std::size(kFirstNames))]) + u' ' +
               QString::fromUtf8(kLastNames[pick(std::size(kLastNames))]);
    }

    // Two prefix digits and eight drawn ones make ten. It takes nine draws, which matters to
    // whatever is generated next.
    QString phone() {
        static const char* const prefixes[] = {"07", "05", "01"};
        QString p = QLatin1String(prefixes[pick(3)]);
        for (int i = 0; i < 8; ++i)
            p += QChar(u'0' + pick(10));
        return p;
    }

    // Letters come from the first 30 characters of kCodeAlphabet, so the alphabet must hold at
    // least that many. The length excludes the prefix: "KEL-" with 5 gives nine characters.
    QString code(const char* prefix, int length) {
        QString out = QLatin1String(prefix);
        for (int i = 0; i < length; ++i)
            out += QLatin1Char(kCodeAlphabet[pick(30)]);
        return out;
    }

    // Times are given relative to the service day: at(-1, 18, 30) is yesterday at 18:30 UTC and
    // at(1, 6, 0) is tomorrow at 06:00. This keeps the scenario coherent whatever day it is
    // started.
    QDateTime at(int dayOffset, int hour, int minute) {
        return utc(today.addDays(dayOffset), hour, minute);
    }

    // The name is decoded as UTF-8 while the other strings go through QLatin1String and so must
    // stay ASCII. An empty station leaves the agent tied to none, as for the Direction account.
    void agent(const char* id, const char* matricule, const char* name, const char* phone,
               Role role, const char* station, const char* pin, bool active = true) {
        Agent a;
        a.id = QLatin1String(id);
        a.matricule = QLatin1String(matricule);
        a.name = QString::fromUtf8(name);
        a.phone = QLatin1String(phone);
        a.role = role;
        a.stationId = QLatin1String(station);
        // The PIN itself is not kept on the agent, just the salt and the hash made from both. The
        // salt must be set first because the hash reads it. It is not drawn from rng, so adding an
        // agent doesn't shift the generated data.
        a.pinSalt = randomBytes(16);
        a.pinHash = hashSecret(a.pinSalt, QLatin1String(pin));
        a.active = active;
        s.agents.push_back(a);
    }

    // Each stop pairs a place name with the fare from the start of the route. The list must not be
    // empty, since sale() draws one of its entries.
    void route(const char* id, const char* from, const char* to, int minutes,
               std::vector<std::pair<const char*, qint64>> stops) {
        Route r{QLatin1String(id), QLatin1String(from), QLatin1String(to), minutes, {}, true};
        for (auto [name, price] : stops)
            r.stops.push_back(Stop{QString::fromUtf8(name), price});
        s.routes.push_back(r);
    }

    // Returns the record held by the store, not the local one, so that run() can add departure
    // times and head counts afterwards. Route, bus and crew are stored as ids and aren't checked
    // here.
    Departure& departure(const char* id, int number, const char* route, const char* bus,
                         const char* driver, const char* conveyor, QDateTime at, DepStatus status,
                         bool fill = false) {
        Departure d;
        d.id = QLatin1String(id);
        d.number = number;
        d.routeId = QLatin1String(route);
        d.busId = QLatin1String(bus);
        d.driverId = QLatin1String(driver);
        d.conveyorId = QLatin1String(conveyor);
        d.departureAt = at;
        d.status = status;
        d.fillMode = fill;
        return s.addDeparture(d);
    }

    // One counter sale (or an online booking) of `count` seats from `seat` on.
    Reservation& sale(Departure& d, int seat, int count, const QDateTime& when,
                      const QString& agentId, const QString& method, bool online = false,
                      qint64 paid = -1, bool boarded = false) {
        // The route is dereferenced without a test, so routes have to be seeded before the first
        // sale.
        const Route& r = *s.route(d.routeId);
        // One stop is drawn for the whole sale, so the party shares a destination and a fare. Two
        // seats to a stop at 6500 give a total of 13000.
        const Stop& stop = r.stops[size_t(pick(int(r.stops.size())))];
        Reservation res;
        res.id = s.newId("res");
        res.code = code("KEL-", 5);
        res.departureId = d.id;
        // An online booking has no selling agent, whatever agentId was passed. Its station is
        // still the start of the route.
        res.agentId = online ? QString() : agentId;
        res.stationId = r.fromId;
        res.method = method;
        res.online = online;
        res.createdAt = when;
        // The family name is drawn once and the first name per ticket, so a group travels under
        // one surname.
        const QString family = QString::fromUtf8(kLastNames[pick(std::size(kLastNames))]);
        const QString phone = this->phone();
        for (int k = 0; k < count; ++k) {
            Ticket t;
            t.id = s.newId("tk");
            t.seat = QString::number(seat + k);
            t.passengerName =
                QString::fromUtf8(kFirstNames[pick(std::size(kFirstNames))]) + u' ' + family;
            // Only the first ticket carries the phone number; cargo() reads the owner from that
            // same ticket.
            t.phone = k == 0 ? phone : QString();
            t.destination = stop.name;
            t.fare = stop.price;
            t.boarded = boarded;
            // Boarding falls 20 to 59 minutes after the sale, since pick(40) gives 0 to 39.
            if (boarded)
                t.boardedAt = when.addSecs(60 * (20 + pick(40)));
            res.total += stop.price;
            res.tickets.push_back(t);
        }
        // A negative amount means paid in full. Zero is a real value, used for an unpaid booking
        // and for a free ticket, so it can't serve as the default.
        res.paid = paid < 0 ? res.total : paid;
        Reservation& saved = s.addReservation(res);
        // A drawer entry needs a counter sale, some money, an open session for the agent and a
        // sale dated today. Tickets sold the day before are therefore kept out of today's drawer.
        // Mobile payments are entered too, under their own method, so the entries don't add up to
        // cash alone.
        if (!online && saved.paid > 0)
            if (CashSession* cs = s.openSession(agentId); cs && when.date() == today)
                cs->entries.push_back(
                    CashEntry{QStringLiteral("TICKET"), method,
                              QStringLiteral("Billet %1 · place %2").arg(saved.code, t0(saved)),
                              saved.paid, when});
        return saved;
    }
    static QString t0(const Reservation& r) { return r.tickets.front().seat; }

    // `sold` seats taken in a row, a share of them already aboard.
    void fill(Departure& d, int firstSeat, int sold, int boarded, const QDateTime& from,
              const QString& agentId) {
        static const char* const methods[] = {"CASH",         "CASH",     "CASH",      "WAVE",
                                              "ORANGE_MONEY", "MTN_MOMO", "MOOV_MONEY"};
        // Sale k falls in minutes 3k to 3k + 2 after the start, so sales stay in seat order. The
        // first `boarded` seats are the ones aboard: 30 sold and 18 boarded leaves seats 19 to 30
        // of that run still awaited. CASH fills three of the seven slots and so comes up about
        // three times in seven.
        for (int k = 0; k < sold; ++k)
            sale(d, firstSeat + k, 1, from.addSecs(60 * (k * 3 + pick(3))), agentId,
                 QLatin1String(methods[pick(std::size(methods))]), false, -1, k < boarded);
    }

    Parcel& parcel(const char* code, const char* from, const char* to, ParcelSize size,
                   ParcelStatus status, const QDateTime& created, bool portDu, const char* nature,
                   const char* description = "") {
        Parcel p;
        p.id = s.newId("pc");
        p.code = QLatin1String(code);
        p.fromId = QLatin1String(from);
        p.toId = QLatin1String(to);
        p.size = size;
        p.status = status;
        p.createdAt = created;
        p.portDu = portDu;
        // Port dû means the sender has not paid, so the parcel starts unpaid and without a method.
        // Otherwise it is taken as paid in cash on registration.
        p.paid = !portDu;
        p.method = portDu ? QString() : QStringLiteral("CASH");
        p.nature = QString::fromUtf8(nature);
        p.description = QString::fromUtf8(description);
        p.senderName = person();
        p.senderPhone = phone();
        p.recipientName = person();
        p.recipientPhone = phone();
        // The price is looked up by destination and size in the grid of the origin, so grid() must
        // have run first. Without a matching cell the price keeps its default, and with duplicate
        // cells the last one wins.
        for (const GridCell& c : s.parcelGrid[p.fromId])
            if (c.toId == p.toId && c.size == size)
                p.price = c.price;
        p.agentId = p.fromId == u"st-adj" ? QStringLiteral("ag-m01") : QStringLiteral("ag-bm1");
        // From here on the changes go to the stored record; writing to p would no longer have any
        // effect on it.
        Parcel& saved = s.addParcel(p);
        // Withdrawal codes reach recipients by (simulated) SMS only.
        const QString withdrawal = QString::number(1000 + pick(9000));
        // The parcel keeps a salted hash of the withdrawal code. The clear code, between 1000 and
        // 9999 and so four digits long, goes into the message below and nowhere else in this
        // function.
        saved.withdrawalSalt = randomBytes(16);
        saved.withdrawalHash = hashSecret(saved.withdrawalSalt, withdrawal);
        const Station* dest = s.station(saved.toId);
        // The text uses the company and station names, which is why both are set at the top of
        // run(). The message carries the parcel's creation time, also for parcels dated days back.
        s.sms.push_back(
            Sms{saved.recipientPhone,
                QStringLiteral("%1 : colis %2 pour vous à %3. Code de retrait : %4.")
                    .arg(s.company.name, saved.code, dest ? dest->name : QString(), withdrawal),
                created});
        return saved;
    }

    // Price i belongs to kAllSizes[i], so the five numbers must follow the order of that array.
    // Cells are appended: a second call for the same origin adds to its grid and doesn't replace
    // it.
    void grid(const char* from, std::vector<std::pair<const char*, std::array<qint64, 5>>> rows) {
        auto& cells = s.parcelGrid[QLatin1String(from)];
        for (const auto& [to, prices] : rows)
            for (size_t i = 0; i < 5; ++i)
                cells.push_back(GridCell{QLatin1String(to), kAllSizes[i], prices[i]});
    }

    // Books a hold item for a passenger of the departure. Agent and station are fixed to the
    // Adjamé hold, so it suits coaches leaving from there. The owner needs at least one ticket, as
    // the first one supplies the name, phone, seat and destination.
    void cargo(Departure& d, const char* rateId, int quantity, const Reservation& owner,
               bool loaded, const QDateTime& when) {
        // The rate id must exist, since the result is dereferenced at once. Label, price and
        // freight flag are copied into the item, so they don't follow later edits of the rate.
        const CargoRate& rate = *s.cargoRate(QLatin1String(rateId));
        CargoItem c;
        c.id = s.newId("cg");
        c.code = code(rate.freight ? "FR-" : "BG-", 6);
        c.departureId = d.id;
        c.rateId = rate.id;
        c.label = rate.label;
        c.destination = owner.tickets.front().destination;
        c.ownerName = owner.tickets.front().passengerName;
        c.ownerPhone = owner.tickets.front().phone;
        // The reference joins the reservation code and the seat, which singles out one ticket of a
        // group booking.
        c.ticketCode = owner.code + u'-' + owner.tickets.front().seat;
        c.seat = owner.tickets.front().seat;
        c.method = QStringLiteral("CASH");
        c.agentId = QStringLiteral("ag-s01");
        c.stationId = QStringLiteral("st-adj");
        c.freight = rate.freight;
        c.loaded = loaded;
        c.unitPrice = rate.price;
        c.quantity = quantity;
        c.createdAt = when;
        // A loaded item is stamped 15 minutes after its registration; one still on the platform
        // keeps an unset time.
        if (loaded)
            c.loadedAt = when.addSecs(900);
        const CargoItem& saved = s.addCargo(c);
        // Unlike sale(), this doesn't compare dates, so callers must pass a time of the current
        // day for the open drawer to make sense.
        if (CashSession* cs = s.openSession(c.agentId))
            cs->entries.push_back(CashEntry{
                rate.freight ? QStringLiteral("FRET") : QStringLiteral("BAGAGE"),
                QStringLiteral("CASH"),
                QStringLiteral("%1 × %2 · %3").arg(saved.quantity).arg(saved.label, saved.code),
                saved.amount(), when});
    }

    void run();
};

// The order matters: routes, rates and grids come before the records that look them up, and cash
// sessions come before the sales and hold items that post to them. A sale made before its session
// exists would simply leave no cash entry.
void Seeder::run() {
    // The seed keeps references to records while it adds more.
    s.departures.reserve(64);
    // Growing past a reserved size could move the records and leave references such as d3 or
    // partial dangling. The run makes 334 sales, 9 departures, 15 parcels and 4 hold items, all
    // below the limits; raise these when adding enough data to reach them.
    s.reservations.reserve(1024);
    s.parcels.reserve(64);
    s.cargo.reserve(64);
    s.today = today;
    s.company = Company{QStringLiteral("OVRA Voyages"), false};

    s.stations = {
        {QStringLiteral("st-adj"), QStringLiteral("ADJ"), QStringLiteral("Abidjan Adjamé"),
         QStringLiteral("Abidjan"), QStringLiteral("2720371544"),
         QStringLiteral("Gare routière d’Adjamé, boulevard Nangui Abrogoua"), true},
        {QStringLiteral("st-yak"), QStringLiteral("YAK"), QStringLiteral("Yamoussoukro"),
         QStringLiteral("Yamoussoukro"), QStringLiteral("2730640812"),
         QStringLiteral("Route de Bouaké, quartier Habitat"), true},
        {QStringLiteral("st-bke"), QStringLiteral("BKE"), QStringLiteral("Bouaké"),
         QStringLiteral("Bouaké"), QStringLiteral("2731632290"),
         QStringLiteral("Gare routière centrale, quartier Commerce"), true},
        {QStringLiteral("st-khg"), QStringLiteral("KHG"), QStringLiteral("Korhogo"),
         QStringLiteral("Korhogo"), QStringLiteral("2736860245"),
         QStringLiteral("Avenue Gon Coulibaly"), true},
        {QStringLiteral("st-spd"), QStringLiteral("SPD"), QStringLiteral("San-Pédro"),
         QStringLiteral("San-Pédro"), QStringLiteral("2734712318"),
         QStringLiteral("Quartier Bardot, près du marché"), true},
        {QStringLiteral("st-dal"), QStringLiteral("DAL"), QStringLiteral("Daloa"),
         QStringLiteral("Daloa"), QStringLiteral("2732786641"),
         QStringLiteral("Gare routière de Lobia"), true},
        {QStringLiteral("st-man"), QStringLiteral("MAN"), QStringLiteral("Man"),
         QStringLiteral("Man"), QStringLiteral("2733791120"),
         QStringLiteral("Route de Danané, quartier Libreville"), true},
        {QStringLiteral("st-gag"), QStringLiteral("GAG"), QStringLiteral("Gagnoa"),
         QStringLiteral("Gagnoa"), QStringLiteral("2732771005"), QString(), false},
    };

    // These ids are repeated as literals elsewhere: "ag-s01" in cargo(), "ag-m01" and "ag-bm1" in
    // parcel(), "ag-g02" and "ag-bg1" in the sales below. Renaming one means changing it in those
    // places too.
    agent("ag-g01", "ADJ-G01", "Aminata Koné", "0707112233", Role::Guichet, "st-adj", "1470");
    agent("ag-g02", "ADJ-G02", "Didier Kouassi", "0505223344", Role::Guichet, "st-adj", "2581");
    agent("ag-c01", "ADJ-C01", "Ibrahim Sangaré", "0101334455", Role::Controleur, "st-adj", "3692");
    agent("ag-s01", "ADJ-S01", "Moussa Diallo", "0707445566", Role::Soute, "st-adj", "4703");
    agent("ag-m01", "ADJ-M01", "Awa Touré", "0505556677", Role::Courrier, "st-adj", "5814");
    agent("ag-cg1", "ADJ-CG1", "Jean-Marc Aka", "0707667788", Role::ChefGare, "st-adj", "6925");
    agent("ag-d01", "DIR-001", "Mireille Ehui", "0707778899", Role::Direction, "", "7036");
    agent("ag-bg1", "BKE-G01", "Serge Yao", "0505889900", Role::Guichet, "st-bke", "8147");
    agent("ag-bm1", "BKE-M01", "Fatou Bamba", "0101990011", Role::Courrier, "st-bke", "9258");
    agent("ag-g09", "ADJ-G09", "Paul N’Dri", "0707001122", Role::Guichet, "st-adj", "1111", false);
    // Counter agents and the inactive account keep an unset last login; the other active agents
    // get yesterday at 06:10.
    for (Agent& a : s.agents)
        if (a.active && a.role != Role::Guichet)
            a.lastLoginAt = at(-1, 6, 10);

    s.buses = {
        {QStringLiteral("bus-01"), QStringLiteral("2417 GH 01"), QStringLiteral("12"), 70, true},
        {QStringLiteral("bus-02"), QStringLiteral("3380 JK 01"), QStringLiteral("15"), 70, true},
        {QStringLiteral("bus-03"), QStringLiteral("1192 FD 01"), QStringLiteral("21"), 50, true},
        {QStringLiteral("bus-04"), QStringLiteral("5521 LM 01"), QStringLiteral("27"), 70, true},
        {QStringLiteral("bus-05"), QStringLiteral("0876 BC 01"), QStringLiteral("30"), 30, true},
        {QStringLiteral("bus-06"), QStringLiteral("7743 PR 01"), QStringLiteral("33"), 50, true},
        {QStringLiteral("bus-07"), QStringLiteral("4409 ST 01"), QStringLiteral("38"), 70, true},
        {QStringLiteral("bus-08"), QStringLiteral("6612 VW 01"), QStringLiteral("41"), 70, true},
        {QStringLiteral("bus-09"), QStringLiteral("9021 XY 01"), QStringLiteral("44"), 50, true},
        {QStringLiteral("bus-10"), QStringLiteral("3155 AA 01"), QStringLiteral("47"), 70, true},
        {QStringLiteral("bus-11"), QStringLiteral("1010 ZZ 01"), QStringLiteral("9"), 50, false},
    };

    s.staff = {
        {QStringLiteral("sf-01"), QStringLiteral("Mamadou Koné"), QStringLiteral("0707123001"),
         true, true},
        {QStringLiteral("sf-02"), QStringLiteral("Issouf Traoré"), QStringLiteral("0505123002"),
         true, true},
        {QStringLiteral("sf-03"), QStringLiteral("Sékou Bamba"), QStringLiteral("0101123003"), true,
         true},
        {QStringLiteral("sf-04"), QStringLiteral("Drissa Ouattara"), QStringLiteral("0707123004"),
         true, true},
        {QStringLiteral("sf-05"), QStringLiteral("Adama Coulibaly"), QStringLiteral("0505123005"),
         true, true},
        {QStringLiteral("sf-06"), QStringLiteral("Koffi Jean Yao"), QStringLiteral("0707123006"),
         true, true},
        {QStringLiteral("sf-07"), QStringLiteral("Serge Kouamé"), QStringLiteral("0101123007"),
         false, true},
        {QStringLiteral("sf-08"), QStringLiteral("Fanta Diabaté"), QStringLiteral("0707123008"),
         false, true},
        {QStringLiteral("sf-09"), QStringLiteral("Hervé Gnagne"), QStringLiteral("0505123009"),
         false, true},
        {QStringLiteral("sf-10"), QStringLiteral("Mariam Touré"), QStringLiteral("0707123010"),
         false, true},
        {QStringLiteral("sf-11"), QStringLiteral("Rodrigue Brou"), QString(), false, false},
    };

    // The number is the trip time in minutes, and the last stop is the end of the line. Stops are
    // place names, not station ids: return routes end at "Abidjan", while the station is called
    // "Abidjan Adjamé".
    route("rte-bke", "st-adj", "st-bke", 330, {{"Yamoussoukro", 4500}, {"Bouaké", 6500}});
    route("rte-khg", "st-adj", "st-khg", 600,
          {{"Yamoussoukro", 4500}, {"Bouaké", 6500}, {"Katiola", 8000}, {"Korhogo", 11000}});
    route("rte-man", "st-adj", "st-man", 540,
          {{"Yamoussoukro", 4500}, {"Daloa", 6500}, {"Duékoué", 8000}, {"Man", 9000}});
    route("rte-spd", "st-adj", "st-spd", 360,
          {{"Grand-Lahou", 3500}, {"Sassandra", 6000}, {"San-Pédro", 7500}});
    route("rte-dal", "st-adj", "st-dal", 420, {{"Divo", 3000}, {"Gagnoa", 5000}, {"Daloa", 6500}});
    route("rte-bke-adj", "st-bke", "st-adj", 330, {{"Yamoussoukro", 3000}, {"Abidjan", 6500}});
    route("rte-yak-adj", "st-yak", "st-adj", 180, {{"Abidjan", 4500}});
    route("rte-khg-adj", "st-khg", "st-adj", 600,
          {{"Bouaké", 5000}, {"Yamoussoukro", 8000}, {"Abidjan", 11000}});

    // cargo() is called below with "rt-val", "rt-riz", "rt-ctn" and "rt-mot" and expects to find
    // them, so those four must stay.
    s.cargoRates = {
        {QStringLiteral("rt-val"), false, QStringLiteral("Valise"), 1000, true},
        {QStringLiteral("rt-sac"), false, QStringLiteral("Sac de voyage"), 500, true},
        {QStringLiteral("rt-ctn"), false, QStringLiteral("Carton moyen"), 1500, true},
        {QStringLiteral("rt-mal"), false, QStringLiteral("Grosse malle"), 2500, true},
        {QStringLiteral("rt-riz"), true, QStringLiteral("Sac de riz 50 kg"), 2000, true},
        {QStringLiteral("rt-hui"), true, QStringLiteral("Bidon d’huile 20 L"), 1500, true},
        {QStringLiteral("rt-mot"), true, QStringLiteral("Moto"), 15000, true},
        {QStringLiteral("rt-frg"), true, QStringLiteral("Réfrigérateur"), 10000, true},
        {QStringLiteral("rt-pag"), true, QStringLiteral("Ballot de pagnes"), 3000, false},
    };

    s.brokers = {
        {QStringLiteral("br-01"),
         QStringLiteral("Lassina Ouédraogo"),
         QStringLiteral("0707445512"),
         QStringLiteral("Gare d’Adjamé, quai 4"),
         true,
         {{QStringLiteral("Yamoussoukro"), 4000},
          {QStringLiteral("Bouaké"), 6000},
          {QStringLiteral("Korhogo"), 10000}}},
        {QStringLiteral("br-02"),
         QStringLiteral("Akissi N’Goran"),
         QStringLiteral("0505332211"),
         QStringLiteral("Marché d’Adjamé"),
         true,
         {{QStringLiteral("Daloa"), 6000}, {QStringLiteral("Man"), 8500}}},
        {QStringLiteral("br-03"),
         QStringLiteral("Éric Zadi"),
         QString(),
         QStringLiteral("Williamsville"),
         false,
         {{QStringLiteral("San-Pédro"), 7000}}},
    };

    // Grids are one-way: Adjamé to Bouaké and Bouaké to Adjamé are separate entries. Three origins
    // have one, and the parcels below start from those three, so each of them finds a price.
    grid("st-adj", {{"st-yak", {1000, 1500, 2500, 4000, 6000}},
                    {"st-bke", {1000, 2000, 3000, 5000, 7500}},
                    {"st-khg", {1500, 2500, 4000, 6500, 9500}},
                    {"st-spd", {1000, 2000, 3500, 5500, 8000}},
                    {"st-dal", {1000, 2000, 3000, 5000, 7500}},
                    {"st-man", {1500, 2500, 3500, 6000, 8500}}});
    grid("st-bke", {{"st-adj", {1000, 2000, 3000, 5000, 7500}},
                    {"st-yak", {1000, 1500, 2000, 3500, 5000}},
                    {"st-khg", {1000, 1500, 2500, 4000, 6000}}});
    grid("st-yak",
         {{"st-adj", {1000, 1500, 2500, 4000, 6000}}, {"st-bke", {1000, 1500, 2000, 3500, 5000}}});

    // Registers a workstation as seen from 30 days ago at 08:00. An empty station marks one that
    // belongs to no station, like the Direction account.
    const auto device = [&](const char* id, const char* label, const char* station, bool active) {
        s.devices.push_back(Device{QLatin1String(id), QString::fromUtf8(label),
                                   QLatin1String(station), active, at(-30, 8, 0)});
    };
    device("0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a01", "Guichet 1 — Adjamé", "st-adj", true);
    device("0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a02", "Guichet 2 — Adjamé", "st-adj", true);
    device("0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a03", "Terminal quai — Adjamé", "st-adj", true);
    device("0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a04", "Poste direction — Plateau", "", true);
    device("0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a09", "Ancien guichet — Adjamé", "st-adj", false);
    // This identifier differs from those of the registered devices, so the request shows up as a
    // new one, made this morning.
    s.pending.push_back(PendingDevice{QStringLiteral("0b7c3f4e-2d1a-4c8e-9f3b-5a6d7e8f9a0a"),
                                      QStringLiteral("BKE-G01"), QStringLiteral("Serge Yao"),
                                      at(0, 5, 40)});

    // Drawers: yesterday's closed one, today's open ones for the agents at work.
    CashSession yesterday{QStringLiteral("cs-y-g02"),
                          QStringLiteral("ag-g02"),
                          QStringLiteral("st-adj"),
                          at(-1, 5, 0),
                          20000,
                          at(-1, 18, 30),
                          0,
                          QStringLiteral("Erreur de rendu monnaie"),
                          {}};
    yesterday.entries.push_back(CashEntry{QStringLiteral("TICKET"), QStringLiteral("CASH"),
                                          QStringLiteral("Billets du jour"), 412500,
                                          at(-1, 12, 0)});
    yesterday.entries.push_back(CashEntry{QStringLiteral("DEPENSE"), QStringLiteral("CASH"),
                                          QStringLiteral("Carburant"), 35000, at(-1, 9, 15)});
    // The drawer should hold 20000 + 412500 - 35000 = 397500, but 397000 is declared. The
    // shortfall of 500 is what the session's note explains.
    yesterday.declaredCash = 20000 + 412500 - 35000 - 500;
    // The store receives a copy, so the entries and the declared amount have to be complete before
    // this line.
    s.cashSessions.push_back(yesterday);
    // An empty closing time keeps a session open. The position in the list counts as well: this
    // one is at index 1, and the code below reaches it by that index.
    s.cashSessions.push_back(CashSession{QStringLiteral("cs-g02"),
                                         QStringLiteral("ag-g02"),
                                         QStringLiteral("st-adj"),
                                         at(0, 4, 50),
                                         25000,
                                         {},
                                         0,
                                         {},
                                         {}});
    s.cashSessions.push_back(CashSession{QStringLiteral("cs-s01"),
                                         QStringLiteral("ag-s01"),
                                         QStringLiteral("st-adj"),
                                         at(0, 5, 10),
                                         5000,
                                         {},
                                         0,
                                         {},
                                         {}});
    // This session sits at index 3, where the last loop of run() posts the mail takings. That loop
    // keeps parcels from Adjamé that are paid and registered today, which makes three entries.
    s.cashSessions.push_back(CashSession{QStringLiteral("cs-m01"),
                                         QStringLiteral("ag-m01"),
                                         QStringLiteral("st-adj"),
                                         at(0, 6, 0),
                                         10000,
                                         {},
                                         0,
                                         {},
                                         {}});
    // An expense is entered as a positive amount; its "DEPENSE" type is what marks it as money
    // going out.
    s.cashSessions[1].entries.push_back(CashEntry{QStringLiteral("DEPENSE"), QStringLiteral("CASH"),
                                                  QStringLiteral("Ration chauffeur"), 5000,
                                                  at(0, 6, 20)});

    const QString g02 = QStringLiteral("ag-g02");
    // Yesterday's coach from Bouaké, arrived with parcels now waiting here.
    Departure& yBke = departure("dep-00", 4, "rte-bke-adj", "bus-08", "sf-05", "sf-09",
                                at(-1, 13, 0), DepStatus::Arrive);
    yBke.departedAt = at(-1, 13, 10);
    // The last of these 52 sales falls by 11:35 and the last boarding by 12:34, ahead of the
    // departure at 13:10. The sales are dated yesterday, so they reach no drawer of today.
    fill(yBke, 1, 52, 52, at(-1, 9, 0), QStringLiteral("ag-bg1"));

    // Today at Adjamé, one departure in each state.
    Departure& d1 = departure("dep-01", 1, "rte-bke", "bus-01", "sf-01", "sf-07", at(0, 5, 30),
                              DepStatus::Arrive);
    d1.departedAt = at(0, 5, 34);
    // The 68 sales run from 16:00 to about 19:23 the day before, so although they belong to ag-g02
    // they add nothing to today's session.
    fill(d1, 1, 68, 68, at(-1, 16, 0), g02);
    // Equal to the 68 tickets boarded, so this coach has no gap at the control.
    d1.controlHeadcount = 68;

    Departure& d2 = departure("dep-02", 2, "rte-khg", "bus-02", "sf-02", "sf-08", at(0, 6, 30),
                              DepStatus::Parti);
    d2.departedAt = at(0, 6, 41);
    // Seat 64 is sold but not boarded. These sales are dated today and so go into the open drawer
    // of ag-g02.
    fill(d2, 1, 64, 63, at(0, 4, 55), g02);
    sale(d2, 65, 2, at(-2, 20, 15), {}, QStringLiteral("WAVE"), true, -1, true);
    // The tickets boarded are 63 from the counter and 2 booked online, 65 in all, against 66
    // people counted. That gap of one is the case the note explains, and it is small enough for a
    // "warning" in the reports.
    d2.controlHeadcount = 66;
    d2.controlNote = QStringLiteral("Un enfant sur les genoux de sa mère, sans billet");

    Departure& d3 = departure("dep-03", 3, "rte-man", "bus-03", "sf-03", "sf-10", at(0, 8, 0),
                              DepStatus::Embarquement);
    // Seats 1 to 30 are taken here and the sales that follow use 31 to 35. sale() doesn't check
    // whether a seat is free, so the ranges must be kept apart by hand.
    fill(d3, 1, 30, 18, at(0, 5, 5), g02);
    Reservation& blocked = sale(d3, 31, 1, at(-1, 21, 5), {}, QString(), true, 0);
    Reservation& partial =
        sale(d3, 32, 2, at(-1, 19, 40), {}, QStringLiteral("ORANGE_MONEY"), true);
    // Half of a two-seat booking, so exactly one fare has been paid. The booking is online and
    // made no cash entry, which means that lowering the amount afterwards leaves no drawer out of
    // step.
    partial.paid = partial.total / 2;
    sale(d3, 34, 1, at(-1, 18, 0), {}, QStringLiteral("MTN_MOMO"), true);
    Reservation& freeTicket = sale(d3, 35, 1, at(0, 6, 45), g02, QStringLiteral("CASH"), false, 0);
    // sale() priced the ticket like any other, so the total and the fare are reset here. Passing 0
    // as the amount paid had already kept it out of the drawer.
    freeTicket.free = true;
    freeTicket.total = 0;
    freeTicket.freeReason = QStringLiteral("Agent de la compagnie en mission");
    freeTicket.tickets.front().fare = 0;
    (void)blocked;

    Departure& d4 = departure("dep-04", 4, "rte-spd", "bus-04", "sf-04", "sf-07", at(0, 10, 30),
                              DepStatus::Programme);
    // Twelve tickets are sold and nobody is aboard, as boarding for this coach has not begun.
    fill(d4, 1, 12, 0, at(0, 6, 0), g02);

    Departure& d5 = departure("dep-05", 5, "rte-dal", "bus-05", "sf-06", "sf-09", at(0, 9, 0),
                              DepStatus::Retarde);
    fill(d5, 1, 18, 4, at(0, 5, 30), g02);

    // A cancelled departure without a conveyor and without sales, which leaves code that reads
    // them to cope with an empty id and an empty list.
    departure("dep-06", 6, "rte-bke", "bus-06", "sf-05", "", at(0, 12, 0), DepStatus::Annule);

    Departure& d7 = departure("dep-07", 7, "rte-khg", "bus-07", "sf-01", "sf-08", at(0, 7, 15),
                              DepStatus::Embarquement, true);
    // The trailing true in the call above sets fillMode on this departure. Its ticket sales begin
    // at the departure time itself and continue after it.
    fill(d7, 1, 44, 10, at(0, 7, 15), g02);
    Reservation& viaBroker = sale(d7, 45, 1, at(0, 7, 50), g02, QStringLiteral("CASH"));
    // The broker is attached after the sale, which has already charged the route's own fare and
    // not the broker's price.
    viaBroker.brokerId = QStringLiteral("br-01");

    // Coach from Bouaké on the road to Adjamé.
    Departure& d8 = departure("dep-08", 2, "rte-bke-adj", "bus-08", "sf-05", "sf-09", at(0, 4, 45),
                              DepStatus::Parti);
    // This coach has number 2, as does dep-02 from Adjamé on the same day. A number alone doesn't
    // identify a departure; the id does.
    d8.departedAt = at(0, 4, 52);
    fill(d8, 1, 40, 40, at(-1, 17, 0), QStringLiteral("ag-bg1"));

    // Hold items on the loading coaches.
    const Reservation& owner3 = s.reservations[d3.reservations[2]];
    // A departure lists its reservations as indexes into s.reservations, hence the double lookup.
    // The indexes used here exist because the coaches were filled first.
    cargo(d3, "rt-val", 2, owner3, true, at(0, 6, 50));
    cargo(d3, "rt-riz", 1, s.reservations[d3.reservations[5]], false, at(0, 7, 5));
    cargo(d7, "rt-ctn", 1, s.reservations[d7.reservations[0]], true, at(0, 7, 30));
    cargo(d7, "rt-mot", 1, s.reservations[d7.reservations[3]], false, at(0, 7, 40));

    // Parcels leaving Adjamé.
    parcel("CL-4K7M2Q", "st-adj", "st-bke", ParcelSize::Moyen, ParcelStatus::Enregistre,
           at(0, 6, 30), false, "Carton", "Vêtements et chaussures");
    // The true marks this parcel as port dû, so it stays unpaid and is left out of the mail
    // counter's takings.
    parcel("CL-9TXH3B", "st-adj", "st-bke", ParcelSize::Enveloppe, ParcelStatus::Enregistre,
           at(0, 7, 0), true, "Enveloppe", "Documents administratifs");
    Parcel& later =
        parcel("CL-R5N8WD", "st-adj", "st-khg", ParcelSize::Grand, ParcelStatus::Enregistre,
               at(0, 7, 20), false, "Sac", "Pièces détachées de moto");
    // Set to tomorrow, so a parcel registered today carries a send date later than today's
    // coaches.
    later.sendAfter = at(1, 6, 0);
    parcel("CL-M2P6ZE", "st-adj", "st-man", ParcelSize::Petit, ParcelStatus::Enregistre,
           at(0, 6, 10), false, "Carton", "Médicaments");
    for (const char* code : {"CL-H3V7KA", "CL-Q8B2XT"}) {
        Parcel& p = parcel(code, "st-adj", "st-khg", ParcelSize::Petit, ParcelStatus::Charge,
                           at(-1, 17, 0), false, "Carton");
        // A loaded parcel needs its coach and loading time besides the status, and parcel() sets
        // neither. Both were loaded at 06:15, before the scheduled 06:30 departure.
        p.departureId = d2.id;
        p.loadedAt = at(0, 6, 15);
    }
    Parcel& cancelled = parcel("CL-Z6D4NY", "st-adj", "st-spd", ParcelSize::Moyen,
                               ParcelStatus::Annule, at(-1, 10, 0), false, "Carton");
    // parcel() marked it as paid because it isn't port dû; a cancelled parcel must not count as
    // money received.
    cancelled.paid = false;
    cancelled.cancelledAt = at(-1, 11, 30);
    cancelled.cancelReason = QStringLiteral("Client a changé d’avis");

    // Parcels coming to Adjamé.
    for (const char* code : {"CL-7GW3PK", "CL-K2C9VM", "CL-5YE8HR"}) {
        Parcel& p = parcel(code, "st-bke", "st-adj", ParcelSize::Moyen, ParcelStatus::Charge,
                           at(-1, 15, 0), code[3] == 'K', "Sac", "Produits vivriers");
        // The test on code[3] looks at the first character after "CL-", so of the three only
        // CL-K2C9VM is port dû. The loading time comes before the coach's departure at 04:52.
        p.departureId = d8.id;
        p.loadedAt = at(0, 4, 30);
    }
    for (const char* code : {"CL-B4T6QS", "CL-W9M3FX", "CL-3RJ7ZN"}) {
        Parcel& p = parcel(code, "st-bke", "st-adj", ParcelSize::Petit, ParcelStatus::Arrive,
                           at(-2, 9, 0), code[3] == 'W', "Carton");
        // Here the same test picks CL-W9M3FX as the port dû parcel. The arrival time is set apart
        // from the coach, which itself keeps no arrival time in this data.
        p.departureId = yBke.id;
        p.loadedAt = at(-1, 12, 50);
        p.arrivedAt = at(-1, 18, 40);
    }
    Parcel& overdue =
        parcel("CL-N8X2GD", "st-yak", "st-adj", ParcelSize::Grand, ParcelStatus::Arrive,
               at(-12, 8, 0), true, "Valise", "Effets personnels");
    // This parcel arrived eleven days ago and still has the arrived status, which gives a case of
    // long storage. It has no departure attached.
    overdue.loadedAt = at(-12, 9, 0);
    overdue.arrivedAt = at(-11, 13, 0);
    Parcel& delivered = parcel("CL-6HV4TB", "st-bke", "st-adj", ParcelSize::Enveloppe,
                               ParcelStatus::Retire, at(-2, 8, 0), false, "Enveloppe");
    delivered.departureId = yBke.id;
    delivered.loadedAt = at(-1, 12, 50);
    delivered.arrivedAt = at(-1, 18, 40);
    delivered.deliveredAt = at(0, 8, 5);
    // The recipient's name is drawn at random, so it is copied from the record to keep the two in
    // agreement.
    delivered.deliveredTo = delivered.recipientName;
    delivered.deliveredToIdNumber = QStringLiteral("C 0041 2278 33");

    // The mail counter's takings of the day.
    for (const Parcel& p : s.parcels)
        if (p.fromId == u"st-adj" && p.paid && p.createdAt.date() == today)
            s.cashSessions[3].entries.push_back(CashEntry{QStringLiteral("COLIS"), p.method,
                                                          QStringLiteral("Colis %1").arg(p.code),
                                                          p.price, p.createdAt});
}

} // namespace

// Expects an empty store. Stations, buses, staff, rates and brokers are assigned, but agents,
// routes, devices, grids and sessions are appended, so a second run on the same store would double
// them, and the fixed session indexes would then point at the older entries.
void seed(Store& store, const QDate& today) {
    Seeder seeder{store, today};
    seeder.run();
}

} // namespace standin
