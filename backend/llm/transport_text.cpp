#include "backend/llm/transport_text.h"

#include <curl/curl.h>

#include <cstdio>

namespace kestrin {

namespace {

std::string seconds(std::chrono::milliseconds d) {
  char buf[32];
  if (d.count() % 1000 == 0) std::snprintf(buf, sizeof buf, "%lld 秒", (long long)(d.count() / 1000));
  else std::snprintf(buf, sizeof buf, "%.1f 秒", double(d.count()) / 1000);
  return buf;
}

}  // namespace

bool isCertificateFailure(int code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return true;
    default:
      return false;
  }
}

std::string transportMessage(int code, long connectCode, std::chrono::milliseconds limit,
                             const std::string& host) {
  if (connectCode >= 300)
    return "代理服务器拒绝转接到模型服务的连接（代理返回 " + std::to_string(connectCode) +
           "）：请检查代理设置（https_proxy 等环境变量），或让该地址不经代理（no_proxy）";
  if (isCertificateFailure(code))
    return "模型服务的安全证书未通过验证：请确认服务地址正确；若该服务使用自签名或内部证书，"
           "请让管理员把它加入系统信任的证书";
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "找不到代理服务器：请检查代理设置（http_proxy、https_proxy 等环境变量）";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "找不到模型服务的服务器" + (host.empty() ? std::string() : "“" + host + "”") +
             "：请检查服务地址中的主机名是否拼写正确，以及网络是否连通";
    case CURLE_COULDNT_CONNECT:
      return "无法连接到模型服务：请检查服务地址和端口是否正确、服务是否在运行，以及网络和代理设置";
    case CURLE_OPERATION_TIMEDOUT:
      return "模型服务在 " + seconds(limit) +
             "内没有完成应答（超时）：请检查网络后重试；文档很长时服务处理也会更久";
    case CURLE_SSL_CONNECT_ERROR:
      return "与模型服务建立加密连接失败：请检查服务地址应为 http 还是 https，以及网络和代理设置";
    case CURLE_GOT_NOTHING:
      return "模型服务没有返回任何数据就断开了连接：请检查服务地址，或稍后重试";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return "与模型服务的连接意外中断：请检查网络后重试";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "模型服务的应答不是有效的 HTTP 响应：请检查服务地址和端口";
    case CURLE_PROXY:
      return "代理服务器出错：请检查代理设置";
    case CURLE_OUT_OF_MEMORY:
      return "内存不足，无法完成请求";
    default:
      return "网络请求失败（错误码 " + std::to_string(code) + "）：请检查服务地址、网络和代理设置";
  }
}

}  // namespace kestrin
