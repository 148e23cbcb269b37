// Money: investments and their earnings, withdrawals, swaps, the faucet, the operator's deposits.
#include "ServiceCommon.h"

using namespace service_detail;

// True when any coin's figures show a deposited value above zero; the flag is reset inside the
// callback, so each run of it starts anew.
bool Service::hasDeposited(std::int64_t account)
{
    bool deposited = false;
    m_store.read([&](StoreTx& tx) {
        deposited = false;
        for (const auto& [coin, f] : tx.figures(account)) deposited = deposited || f.depVal > 0;
    });
    return deposited;
}

// Due when the account has open investments and one of them has reached its end, a minute or more
// has passed since the last accrual, or the clock reads before it. With lastAccrual 1000 and
// nothing ended, now 1059 is not due and 1060 is.
bool Service::accrualDue(const Account& a, const std::vector<Investment>& open, std::int64_t now)
{
    if (open.empty()) return false;
    bool due = false;
    for (const Investment& inv : open) due = due || now >= inv.ends;
    return due || now - a.lastAccrual >= 60 || now < a.lastAccrual;
}

// Pays each open investment what it has earned by min(now, its end), less what it was already
// paid: a target of 55 with 40 paid moves 15 from House to the wallet, adds it to today's Earning
// line and gives the referrer a percentage of it. An ended rental also moves its principal out of
// Invest, its return into the wallet and its fee to House. It runs inside the caller's write, so a
// throw undoes all of it.
void Service::accrue(StoreTx& tx, std::int64_t account, std::int64_t now)
{
    std::optional<Account> owner;
    for (const Investment& inv : tx.openInvestments(account)) {
        const std::int64_t until = std::min(now, inv.ends);
        const std::int64_t target = money::Accrued(inv.principal, inv.apr, until - inv.started);
        const std::int64_t due = target - inv.paid;
        const bool ends = now >= inv.ends;
        std::vector<Leg> legs;
        if (due > 0) {
            legs.push_back({system_account::House, inv.coin, Bucket::Wallet, -due});
            legs.push_back({account, inv.coin, Bucket::Wallet, due});
            tx.addStats(account, inv.coin, 0, due, 0);
            history::AddToDay(tx, account, inv.coin, history::kind::Earning, due, now);
            // Looked up once, at the first investment with something due.
            if (!owner) owner = tx.accountById(account);
            if (owner && owner->referrer) {
                const std::int64_t share = money::PercentOf(due, m_config.referralInvestPercent);
                if (share > 0) {
                    legs.push_back({system_account::House, inv.coin, Bucket::Wallet, -share});
                    legs.push_back({owner->referrer, inv.coin, Bucket::Wallet, share});
                    tx.addStats(owner->referrer, inv.coin, 0, 0, share);
                    history::AddToDay(tx, owner->referrer, inv.coin, history::kind::Referral, share, now);
                }
            }
        }
        if (ends) {
            const std::int64_t fee = money::RentalFee(inv.principal, inv.feePercent);
            legs.push_back({account, inv.coin, Bucket::Invest, -inv.principal});
            legs.push_back({account, inv.coin, Bucket::Wallet, money::RentalReturn(inv.principal, inv.feePercent)});
            legs.push_back({system_account::House, inv.coin, Bucket::Wallet, fee});
            history::Add(tx, account, inv.coin, history::kind::Return,
                         money::RentalReturn(inv.principal, inv.feePercent), now, fee, {}, inv.id);
        }
        // Each investment's legs are posted as one movement, named by whether it ended.
        if (!legs.empty()) tx.post(ends ? "investment-end" : "earnings", legs, now);
        // setInvestmentPaid is given the paid amount that was read; when it refuses, the throw
        // discards every posting of this write. max keeps paid from going down.
        if ((due > 0 || ends) && !tx.setInvestmentPaid(inv.id, inv.paid, std::max(target, inv.paid), ends))
            throw std::runtime_error("investment settled meanwhile"); // undoes this payment
    }
    // Set even when nothing was paid, so accrualDue's minute counts from now.
    tx.setLastAccrual(account, now);
}

// Reads first and opens a write only when accrual is due or forced; accrue reads the open
// investments again inside the write.
void Service::accrueIfDue(std::int64_t account, std::int64_t now, bool force)
{
    std::vector<Investment> open;
    std::optional<Account> a;
    m_store.read([&](StoreTx& tx) {
        a = tx.accountById(account);
        open = tx.openInvestments(account);
    });
    if (!a || open.empty() || !(force || accrualDue(*a, open, now))) return;
    m_store.write([&](StoreTx& tx) { accrue(tx, account, now); });
}

Reply Service::invest(const Fields& f)
{
    // All three fields are checked before authentication, so an incomplete request costs no login.
    for (const char* n : {"rental_code", "coin", "value"})
        if (!f.find(n)) return Reply::Text(msg::Missing);
    Reply refusal;
    auto a = authenticate(f, &refusal);
    if (!a) return refusal;
    const std::string rc = f.get("rental_code");
    // The code must be a single character; its offset from '0' is the number handed to rental().
    const Rental* rental = rc.size() == 1 ? m_config.rental(rc[0] - '0') : nullptr;
    if (!rental) return Reply::Text(msg::BadRental);
    const Coin* c = m_config.find(AsciiLower(f.get("coin")));
    if (!c) return Reply::Text(msg::BadCoin);
    auto amount = money::Parse(f.get("value"));
    if (!amount) return Reply::Text(msg::BadAmount);
    // The second test refuses zero even where a coin's minimum is zero or below.
    if (*amount < c->minDeposit || *amount <= 0)
        return Reply::Text("The minimum investment is " + money::Format(c->minDeposit) + " " + Upper(c->code) + ".");
    const std::int64_t now = m_clock.now();
    // Built before the write and handed to Movement with it.
    const Reply done =
        Reply::Text("Investment accepted: " + money::Format(*amount) + " " + Upper(c->code) + " for " +
                    std::to_string(rental->days) + " days at " + std::to_string(c->apr) + "% a year; " +
                    std::to_string(rental->feePercent) + "% of the amount is kept when the rental ends.");
    try {
        {
            // The amount moves between two buckets of the same account, Wallet to Invest; a wallet
            // short of it throws InsufficientFunds, caught below.
            MoneyWrite w = Movement(
                "invest", {{a->id, c->code, Bucket::Wallet, -*amount}, {a->id, c->code, Bucket::Invest, *amount}}, now,
                done);
            Investment inv;
            inv.account = a->id;
            inv.coin = c->code;
            inv.principal = *amount;
            inv.rentalCode = rental->code;
            inv.feePercent = rental->feePercent;
            inv.apr = c->apr;
            inv.started = now;
            // A rental of d days ends d times Day seconds after now; accrue reads ends to stop the
            // earnings and settle the rental.
            inv.ends = now + rental->days * Day;
            w.investment = inv;
            w.lines.push_back(history::Line(a->id, c->code, history::kind::Invest, -*amount, now, 0,
                                            std::to_string(rental->days) + " days"));
            ApplyMoney(m_store, w);
        }
    } catch (const InsufficientFunds&) {
        return Reply::Text(msg::NotEnough(Upper(c->code)));
    }
    return done;
}

Reply Service::withdraw(const Fields& f)
{
    for (const char* n : {"coin", "addr", "network", "val"})
        if (!f.find(n)) return Reply::Text(msg::Missing);
    Reply refusal;
    auto a = authenticate(f, &refusal);
    if (!a) return refusal;
    const Coin* c = m_config.find(AsciiLower(f.get("coin")));
    if (!c) return Reply::Text(msg::BadCoin);
    const auto network = NetworkCode(f.get("network"));
    // "main" is accepted for every coin; any other network only when the coin lists it.
    if (!network || (*network != "main" && !c->networks.count(*network))) return Reply::Text(msg::BadNetwork);
    const std::string addr = f.get("addr");
    // A mistyped address or one of another network loses the money for good:
    // checked, checksum included, before anything moves.
    if (const address::Verdict v = address::Check(c->code, *network, addr); !v)
        return Reply::Text(msg::AddressRefused(v.message));
    auto amount = money::Parse(f.get("val"));
    if (!amount) return Reply::Text(msg::BadAmount);
    const std::string code = Upper(c->code);
    if (*amount < c->minWithdraw)
        return Reply::Text("The minimum withdrawal is " + money::Format(c->minWithdraw) + " " + code + ".");
    // The fee is worked out from the withdraw percent and a fixed fee derived from the coin's
    // minimum withdrawal; when nothing is left for net, the request is refused.
    const money::WithdrawalSplit split =
        money::SplitWithdrawal(*amount, m_config.withdrawPercent, money::WithdrawFixedFee(c->minWithdraw));
    const std::int64_t fee = split.fee, net = split.net;
    if (net <= 0) return Reply::Text("After the fee of " + money::Format(fee) + " " + code + " nothing would be sent.");
    // Checked after the amount, so a bad amount costs no read.
    if (!hasDeposited(a->id)) return Reply::Text(msg::FirstDeposit);
    if (auto refused = secondFactor(*a, f)) return *refused; // last: a refused amount keeps the code unused
    const std::int64_t now = m_clock.now();
    const Reply done = Reply::Text("Withdrawal accepted: " + money::Format(net) + " " + code +
                                   " will be sent after a fee of " + money::Format(fee) + " " + code + ".");
    try {
        {
            // The whole amount leaves the wallet; net waits in the Outbox until markSent moves it
            // on or markFailed returns it, and the fee goes to House.
            MoneyWrite w = Movement("withdraw",
                                    {{a->id, c->code, Bucket::Wallet, -*amount},
                                     {system_account::Outbox, c->code, Bucket::Wallet, net},
                                     {system_account::House, c->code, Bucket::Wallet, fee}},
                                    now, done);
            w.withdrawal = Withdrawal{0, a->login, c->code, *network, addr, *amount, fee, net, now};
            // Written as pending, with the network and address as detail; a failure later adds a
            // line of its own giving the amount back.
            w.lines.push_back(history::Line(a->id, c->code, history::kind::Withdraw, -*amount, now, fee,
                                            *network + " " + addr, MoneyWrite::WithdrawalRef,
                                            history::status::Pending));
            ApplyMoney(m_store, w);
        }
    } catch (const InsufficientFunds&) {
        return Reply::Text(msg::NotEnough(code));
    }
    return done;
}

Reply Service::swap(const Fields& f)
{
    for (const char* n : {"cur0", "cur1", "val"})
        if (!f.find(n)) return Reply::Text(msg::Missing);
    const Coin* from = m_config.find(AsciiLower(f.get("cur0")));
    const Coin* to = m_config.find(AsciiLower(f.get("cur1")));
    if (!from || !to) return Reply::Text(msg::BadCoin);
    if (from == to) return Reply::Text(msg::SameCoin);
    auto amount = money::Parse(f.get("val"));
    if (!amount) return Reply::Text(msg::BadAmount);
    if (*amount <= 0) return Reply::Text(msg::ZeroAmount);
    // Quoted before any login, so com=get answers a price without a password; an absent quote is
    // answered as the house being short.
    const auto quote = money::SwapQuote(*amount, from->priceNanoUsd, to->priceNanoUsd, m_config.swapSpreadBasisPoints);
    if (!quote) return Reply::Text(msg::HouseShort);
    const std::int64_t out = *quote;
    if (f.get("com") == "get") return Reply::Text(money::Format(out));
    Reply refusal;
    auto a = authenticate(f, &refusal);
    if (!a) return refusal;
    // Checked only after the com=get branch, so a quote of zero is still shown as a price.
    if (out <= 0) return Reply::Text(msg::ZeroAmount);
    const std::int64_t now = m_clock.now();
    const Reply done = Reply::Text("Swap done: " + money::Format(*amount) + " " + Upper(from->code) + " for " +
                                   money::Format(out) + " " + Upper(to->code) + ".");
    try {
        {
            // Four legs: the from-coin goes to House and the to-coin comes from it; when House
            // lacks the to-coin, the InsufficientFunds names House and the reply says so.
            MoneyWrite w = Movement("swap",
                                    {{a->id, from->code, Bucket::Wallet, -*amount},
                                     {system_account::House, from->code, Bucket::Wallet, *amount},
                                     {system_account::House, to->code, Bucket::Wallet, -out},
                                     {a->id, to->code, Bucket::Wallet, out}},
                                    now, done);
            w.lines.push_back(
                history::Line(a->id, from->code, history::kind::SwapOut, -*amount, now, 0, "to " + to->code));
            w.lines.push_back(history::Line(a->id, to->code, history::kind::SwapIn, out, now, 0, "from " + from->code));
            ApplyMoney(m_store, w);
        }
    } catch (const InsufficientFunds& e) {
        if (e.account == system_account::House) return Reply::Text(msg::HouseShort);
        return Reply::Text(msg::NotEnough(Upper(from->code)));
    }
    return done;
}

Reply Service::faucet(const Fields& f)
{
    Reply refusal;
    auto a = authenticate(f, &refusal);
    if (!a) return refusal;
    const std::int64_t now = m_clock.now();
    const std::string coin = m_config.faucetCoin;
    const Reply done = Reply::Text("You received " + money::Format(m_config.faucetReward) + " " + Upper(coin) +
                                   ". Come back in " + std::to_string(m_config.faucetPeriodSeconds / 60) + " minutes.");
    // The claim's condition (the last one an hour ago or more), the movement, the referrer's share and figures,
    // the lines and the answer: one write, one call where the engine can.
    std::vector<Leg> legs{{system_account::House, coin, Bucket::Wallet, -m_config.faucetReward},
                          {a->id, coin, Bucket::Wallet, m_config.faucetReward}};
    // A referrer's share is a percentage of the reward, paid by House on top of it, and counted in
    // the referrer's figures and today's Referral line.
    const std::int64_t share =
        a->referrer ? money::PercentOf(m_config.faucetReward, m_config.referralFaucetPercent) : 0;
    if (a->referrer) { // set at registration, never changed
        legs.push_back({system_account::House, coin, Bucket::Wallet, -share});
        legs.push_back({a->referrer, coin, Bucket::Wallet, share});
    }
    MoneyWrite movement = Movement("faucet", std::move(legs), now, done);
    if (a->referrer) {
        movement.stats.push_back({a->referrer, coin, 0, 0, share});
        movement.dailyLines.push_back(history::DayLine(a->referrer, coin, history::kind::Referral, share, now));
    }
    movement.lines.push_back(history::Line(a->id, coin, history::kind::Faucet, m_config.faucetReward, now));
    // The claim's period rides in the same write, which throws FaucetTooSoon with the seconds left
    // when the last claim is too recent.
    movement.faucet = MoneyWrite::FaucetClaim{a->id, m_config.faucetPeriodSeconds};
    std::int64_t wait = 0;
    try {
        ApplyMoney(m_store, movement);
    } catch (const FaucetTooSoon& e) {
        // At least one second, so a refusal never reads as success.
        wait = std::max<std::int64_t>(1, e.wait);
    }
    // Minutes are rounded up: 61 seconds left reads as 2 minutes, 60 as 1.
    if (wait > 0)
        return Reply::Text("You have already claimed. Please come back in " + std::to_string((wait + 59) / 60) +
                           " minute(s).");
    return done;
}

std::string Service::credit(const std::string& login, const std::string& coinCode, const std::string& amountText)
{
    const Coin* c = m_config.find(AsciiLower(coinCode));
    if (!c) throw std::runtime_error("unknown coin " + coinCode);
    auto amount = money::Parse(amountText);
    if (!amount || *amount <= 0) throw std::runtime_error("not a positive amount: " + amountText);
    // Worked out before the write from the amount, the coin's minimum deposit and the bonus
    // percent.
    const std::int64_t bonus = money::DepositBonus(*amount, c->minDeposit, m_config.depositBonusPercent);
    const std::int64_t now = m_clock.now();
    try {
        m_store.write([&](StoreTx& tx) {
            auto a = tx.accountByKey(AsciiLower(login));
            // Ids of 4 and below are refused as if no account held the login.
            if (!a || a->id <= 4) throw std::runtime_error("no account " + login);
            std::vector<Leg> legs{{system_account::Issuer, c->code, Bucket::Wallet, -*amount},
                                  {a->id, c->code, Bucket::Wallet, *amount}};
            if (bonus > 0) {
                legs.push_back({system_account::House, c->code, Bucket::Wallet, -bonus});
                legs.push_back({a->id, c->code, Bucket::Wallet, bonus});
            }
            tx.post("deposit", legs, now);
            // The figures record the deposited amount alone; the bonus is left out.
            tx.addStats(a->id, c->code, *amount, 0, 0);
            // The one line carries amount plus bonus, the sum of the two wallet legs; a
            // money::Overflow thrown anywhere in this write becomes the refusal below, with
            // nothing booked.
            history::Add(tx, a->id, c->code, history::kind::Deposit, money::Add(*amount, bonus), now, 0,
                         bonus > 0 ? "bonus " + money::Format(bonus) : std::string());
        });
    } catch (const money::Overflow&) {
        throw std::runtime_error("refused: crediting " + money::Format(*amount) + " " + Upper(c->code) + " to " +
                                 login +
                                 " would take a balance past the largest amount the ledger holds; nothing was booked");
    }
    return "credited " + money::Format(*amount) + " " + Upper(c->code) + " to " + login + " (bonus " +
           money::Format(bonus) + ")";
}
