// talpix for Python: the C++ API, with bytes-like objects in and bytes out. The work runs
// with the GIL released, straight into the bytes object it returns wherever the size can
// be foreseen; talpix/__init__.py wraps the results in typed classes.
#include <talpix/talpix.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// A contiguous view of any bytes-like object, held for as long as the call needs it (a
// bytearray cannot be resized under it meanwhile).
class input {
  public:
    explicit input(const py::handle& o, const char* what) {
        if (PyObject_GetBuffer(o.ptr(), &view, PyBUF_SIMPLE) != 0) {
            PyErr_Clear();
            throw py::type_error(std::string(what) + " must be a bytes-like object, not " +
                                 std::string(py::str(py::type::handle_of(o).attr("__name__"))));
        }
    }
    ~input() { PyBuffer_Release(&view); }
    input(const input&) = delete;
    input& operator=(const input&) = delete;
    std::string_view text() const { return {static_cast<const char*>(view.buf), static_cast<size_t>(view.len)}; }

  private:
    Py_buffer view{};
};

// Runs f on the bytes of o with the GIL released.
template <class F> void released(const py::object& o, const char* what, F f) {
    const input in(o, what);
    py::gil_scoped_release free;
    f(in.text());
}

// A file name as the file system has it: str through os.fsencode's rule, or bytes.
std::string fsname(const py::handle& o) {
    if (PyUnicode_Check(o.ptr())) {
        const py::bytes b = py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(o.ptr()));
        if (!b) throw py::error_already_set();
        return std::string(b);
    }
    if (PyBytes_Check(o.ptr())) return std::string(py::reinterpret_borrow<py::bytes>(o));
    throw py::type_error("name must be str or bytes, not " +
                         std::string(py::str(py::type::handle_of(o).attr("__name__"))));
}

py::str fsdecode(const std::string& s) {
    PyObject* u = PyUnicode_DecodeFSDefaultAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
    if (u == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(u);
}

py::str text(const std::string& s) {
    PyObject* u = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    if (u == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(u);
}

// Output gathered into a bytes object made beforehand at the size expected: the engine
// writes straight into it with the GIL released, and what goes past it waits aside until
// the GIL is back. Made and finished with the GIL held.
class output {
  public:
    explicit output(size_t expect) {
        obj = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(expect));
        if (obj == nullptr) throw py::error_already_set();
        room = expect;
    }
    ~output() { Py_XDECREF(obj); }
    output(const output&) = delete;
    output& operator=(const output&) = delete;
    void put(std::string_view piece) {
        if (past.empty() && piece.size() <= room - used) {
            std::memcpy(PyBytes_AS_STRING(obj) + used, piece.data(), piece.size());
            used += piece.size();
            return;
        }
        past.append(piece);
    }
    talpix::sink sink() {
        return [this](std::string_view piece) { put(piece); };
    }
    py::bytes take() {
        const size_t size = used + past.size();
        if (size != room && _PyBytes_Resize(&obj, static_cast<Py_ssize_t>(size)) != 0) {
            obj = nullptr;
            throw py::error_already_set();
        }
        if (!past.empty()) std::memcpy(PyBytes_AS_STRING(obj) + used, past.data(), past.size());
        used = room = size;
        past.clear();
        return py::reinterpret_steal<py::bytes>(std::exchange(obj, nullptr));
    }

  private:
    PyObject* obj = nullptr;
    size_t room = 0, used = 0;
    std::string past;
};

// The text's size for n bytes at most: four characters for three bytes, a line end for
// every 72 characters, and the name line.
size_t textsize(size_t n, size_t name) {
    const size_t chars = (n + 2) / 3 * 4;
    return name + 2 + chars + (chars / 72 + 2) * 2;
}

py::tuple damage(const talpix::damage& d) { return py::make_tuple(d.stray, d.cut, d.unended, d.shortline); }

// A found text for __init__.py: (named, name, data, line, lines, state, damaged, places).
py::tuple found(const talpix::found& f, const std::string& bytes) {
    py::list places;
    for (const auto& p : f.places) places.append(py::make_tuple(p.input, p.line));
    return py::make_tuple(f.named, fsdecode(f.name), py::bytes(bytes), f.line, f.lines, text(f.state), f.damaged,
                          places);
}

py::bytes encode(const py::object& data, const py::object& name) {
    const std::string n = fsname(name);
    const input in(data, "data");
    output out(textsize(in.text().size(), n.size()));
    {
        py::gil_scoped_release free;
        talpix::encoder e(out.sink());
        e.name(n);
        e.write(in.text());
        e.finish();
    }
    return out.take();
}

// (name, data, (stray, cut, unended, shortline))
py::tuple decode(const py::object& text) {
    const input in(text, "text");
    output out(in.text().size() / 4 * 3 + 64);
    std::string name;
    talpix::damage met;
    {
        py::gil_scoped_release free;
        talpix::decoder d(out.sink());
        d.write(in.text());
        d.finish();
        name = d.name();
        met = d.met();
    }
    return py::make_tuple(fsdecode(name), out.take(), damage(met));
}

std::vector<py::tuple> scan(const py::object& text) {
    std::vector<talpix::found> all;
    released(text, "text", [&](std::string_view t) { all = talpix::scan(t); });
    std::vector<py::tuple> r;
    r.reserve(all.size());
    for (const auto& f : all) r.push_back(found(f, f.bytes));
    return r;
}

// Streaming: each call gives the output so far, as zlib's compress objects do.
struct pending {
    std::string out;
    talpix::sink sink() {
        return [this](std::string_view p) { out.append(p); };
    }
    py::bytes take() {
        py::bytes b(out);
        out.clear();
        return b;
    }
};

class encoder {
  public:
    explicit encoder(const py::object& name) : e(got.sink()) { e.name(fsname(name)); }
    py::bytes write(const py::object& data) {
        released(data, "data", [this](std::string_view b) { e.write(b); });
        return got.take();
    }
    py::bytes finish() {
        e.finish();
        return got.take();
    }

  private:
    pending got;
    talpix::encoder e;
};

class decoder {
  public:
    decoder() : d(got.sink()) {}
    py::bytes write(const py::object& text) {
        released(text, "text", [this](std::string_view t) { d.write(t); });
        return got.take();
    }
    py::bytes finish() {
        d.finish();
        done = true;
        return got.take();
    }
    py::object name() const { return d.named() ? py::object(fsdecode(d.name())) : py::object(py::none()); }
    py::object met() const { return done ? py::object(damage(d.met())) : py::object(py::none()); }

  private:
    pending got;
    talpix::decoder d;
    bool done = false;
};

class scanner {
  public:
    scanner()
        : s({[this](const talpix::found&) { bytes.clear(); }, [this](std::string_view p) { bytes.append(p); },
             [this](const talpix::found& f, bool kept) {
                 if (kept) ended.emplace_back(f, std::move(bytes));
                 bytes.clear();
             }}) {}
    std::vector<py::tuple> write(const py::object& text) {
        released(text, "text", [this](std::string_view t) { s.write(t); });
        return flush();
    }
    std::vector<py::tuple> finish() {
        {
            py::gil_scoped_release free;
            s.finish();
            s.end();
        }
        return flush();
    }

  private:
    std::vector<py::tuple> flush() {
        std::vector<py::tuple> r;
        for (const auto& [f, b] : ended) r.push_back(found(f, b));
        ended.clear();
        return r;
    }
    std::string bytes;
    std::vector<std::pair<talpix::found, std::string>> ended;
    talpix::scanner s;
};

} // namespace

PYBIND11_MODULE(_talpix, m) {
    m.doc() = "The talpix encoded text format: the engines under the talpix package.";
    m.attr("library_version") = talpix::version();
    // A call out of order (a write after finish) is a wrong value for the object's state.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const std::logic_error& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
    m.def("encode", &encode, py::arg("data"), py::arg("name"));
    m.def("decode", &decode, py::arg("text"));
    m.def("scan", &scan, py::arg("text"));
    py::class_<encoder>(m, "Encoder")
        .def(py::init<const py::object&>(), py::arg("name"))
        .def("write", &encoder::write, py::arg("data"))
        .def("finish", &encoder::finish);
    py::class_<decoder>(m, "Decoder")
        .def(py::init<>())
        .def("write", &decoder::write, py::arg("text"))
        .def("finish", &decoder::finish)
        .def_property_readonly("name", &decoder::name)
        .def_property_readonly("damage", &decoder::met);
    py::class_<scanner>(m, "Scanner")
        .def(py::init<>())
        .def("write", &scanner::write, py::arg("text"))
        .def("finish", &scanner::finish);
}
