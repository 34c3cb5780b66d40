/*
 * Pairs the system's English text for an errno value with a Chinese one from a fixed table. One
 * function starts from the number. The other starts from a finished message, finds the number by
 * comparing the message with the system text of each table entry, and then goes through the first.
 */
#include "app/model/system_error_text.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace quorvane {
namespace {

struct ChineseText {
  int error;
  const char* zh;
};

// The errors of opening, reading, writing, renaming and locking files.
constexpr ChineseText kChinese[] = {
    {EPERM, "不允许的操作"},       {ENOENT, "没有那个文件或目录"},
    {EIO, "输入/输出错误"},        {ENXIO, "没有那个设备或地址"},
    {EBADF, "错误的文件描述符"},   {EAGAIN, "资源暂时不可用"},
    {ENOMEM, "无法分配内存"},      {EACCES, "权限不够"},
    {EBUSY, "设备或资源忙"},       {EEXIST, "文件已存在"},
    {EXDEV, "无效的跨设备链接"},   {ENODEV, "没有那个设备"},
    {ENOTDIR, "不是目录"},         {EISDIR, "是一个目录"},
    {EINVAL, "无效的参数"},        {ENFILE, "系统中打开的文件过多"},
    {EMFILE, "打开的文件过多"},    {ETXTBSY, "文本文件忙"},
    {EFBIG, "文件过大"},           {ENOSPC, "设备上没有空间"},
    {ESPIPE, "非法的定位操作"},    {EROFS, "只读文件系统"},
    {EMLINK, "链接过多"},          {ENAMETOOLONG, "文件名过长"},
    {ENOLCK, "没有可用的锁"},      {ENOTEMPTY, "目录非空"},
    {ELOOP, "符号连接的层数过多"}, {EOVERFLOW, "对已定义的数据类型来说值过大"},
    {ESTALE, "失效的文件句柄"},    {EDQUOT, "超出磁盘配额"},
    {ETIMEDOUT, "连接超时"},       {ENOTCONN, "传输端点尚未连接"},
};

}  // namespace

UserText systemErrorText(int error) {
  UserText text{std::generic_category().message(error), {}};
  for (const ChineseText& known : kChinese) {
    if (known.error == error) {
      text.zh = known.zh;
      return text;
    }
  }
  // An errno outside the table still gets a Chinese text, which carries its number.
  text.zh = "系统错误 " + std::to_string(error);
  return text;
}

UserText systemErrorTextOf(std::string_view message) {
  for (const ChineseText& known : kChinese) {
    // The whole text must be equal, so a message with a path or prefix added matches no entry.
    if (std::generic_category().message(known.error) == message) return systemErrorText(known.error);
  }
  return {std::string(message), std::string(message)};
}

}  // namespace quorvane
