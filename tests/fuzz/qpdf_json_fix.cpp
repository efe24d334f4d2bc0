// The destructor of std::vector<JSON> that qpdf_json_fix.hpp declares: libstdc++'s own.
#include <qpdf/JSON.hh>

namespace std {
template <>
constexpr vector<JSON>::~vector() noexcept {
  _Destroy(this->_M_impl._M_start, this->_M_impl._M_finish, _M_get_Tp_allocator());
}
}  // namespace std
