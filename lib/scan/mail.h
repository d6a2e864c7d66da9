// Mail and news: mbox files message by message, their headers, MIME parts at any depth
// (digests among them), each part's content undone into lines by the filter its
// Content-Transfer-Encoding and Content-Type name.
#pragma once

#include "scan/base64.h"
#include "scan/entities.h"
#include "scan/filter.h"
#include "scan/html.h"
#include "scan/partial.h"
#include "scan/qp.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talpix::detail::source::mail {

// Whether a first line may begin mail: a "From " line or a header field.
bool bid(std::string_view first);

class reader final : public stage {
public:
    // store: where message/partial pieces are held, and whether it outlives this reader (the
    // pieces of several inputs held together): then what is held stays there at the end.
    reader(input::sink& next, partial::pieces& store, bool shared);
    void line(const source::line& l) override;
    void boundary(const source::boundary& b) override { to.boundary(b); }
    void finish() override;

    // The fields of a block of header lines being read.
    struct header {
        std::string name, value; // the field being unfolded
        std::string subject, from, type, cte, disp;
        bool known = false;
        long no = 0;             // the line the block began at
        void clear();
        void end();
        void start(std::string_view n, std::string_view v);
        void more(std::string_view s);
    };

private:
    struct frame {
        std::string boundary;
        bool digest;
        std::string subject, from; // of the message the multipart is in
    };
    struct held {
        std::size_t at, len;
        long no;
        ending end;
        bool huge;
    };
    enum class st : unsigned char { headers, body, between } state = st::between;
    enum class enc : unsigned char { none, qp, base64 } coding = enc::none;

    input::sink& to;
    bool plain = false;      // the file proved to be no mail: its lines pass as they are
    header h;
    bool candidate = false;  // the header lines held may yet prove not to be headers
    bool inmessage = false;  // a message has begun: lines that prove no headers go to it
    bool msghdr = false;     // the headers read are a message's, not a part's alone
    bool digestpart = false; // in multipart/digest, a part is a message unless it says
    std::string heldtext;
    std::vector<held> helds;
    std::vector<frame> frames;
    std::string subject, from; // of the message being read
    bool ishtml = false;     // the part's content is a page
    bool separated = false;  // a plain digest's separator line came, and only empty lines since
    html::filter page;       // a part's content, as a page
    entities::filter text;   // or as text
    qp::filter unqp;
    base64::filter unb64;
    bool inner = false;      // reading a message its pieces made: it holds no pieces
    bool piece = false;      // the part being read is a message/partial piece, held
    partial::pieces& pieces;
    bool shared;

    void route(const source::line& l);
    void mail(const source::line& l);
    void body(const source::line& l);
    bool plaindigest(const source::line& l);
    void hold(const source::line& l, bool first);
    void maybeheader(const source::line& l);
    void accept();
    void reject();
    void headerline(const source::line& l);
    void headersdone();
    bool delimiter(const source::line& l);
    void content(const source::line& l);
    void deliver(const source::line& l);
    void closeleaf();
};

} // namespace talpix::detail::source::mail
