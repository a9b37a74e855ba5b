// The page's own words in both languages; the settings' names and values come from
// the hub's catalogue.
const words = {
  title: ['zq-hub 控制', 'zq-hub control'],
  language: ['English', '中文'],
  venue: ['处理器', 'Processors'],
  hubOnline: ['已连接', 'Connected'],
  hubOffline: ['与服务器的连接中断，正在重新连接…', 'The hub is not reachable; reconnecting…'],
  hubConnecting: ['正在连接…', 'Connecting…'],
  hubLost: ['服务器无法连接，状态未知', 'Not known: the hub is unreachable'],
  offline: ['设备已脱机', 'The processor is offline'],
  connecting: ['正在连接设备…', 'Connecting to the processor…'],
  online: ['联机', 'Online'],
  reporting: ['正在读取设置…', 'Reading its settings…'],
  downloading: ['正在下载预设…', 'Downloading a preset…'],
  muted: ['静音', 'muted'],
  unmuted: ['有声', 'sound on'],
  unknown: ['未知', 'unknown'],
  lower: ['降低%1', 'Lower %1'],
  raise: ['提高%1', 'Raise %1'],
  remote: ['常用控制', 'Everyday controls'],
  effectModes: ['效果模式', 'Effect modes'],
  foldEq: ['均衡', 'Equalisers'],
  foldEffects: ['话筒效果', 'Microphone effects'],
  foldLevels: ['音量、平衡与上限', 'Volumes, balance and limits'],
  foldInputs: ['音乐输入', 'Music input'],
  foldDevice: ['预设与设备命令', 'Presets and processor commands'],
  open: ['打开', 'Open'],
  back: ['‹ 处理器', '‹ Processors'],
  recall: ['调用', 'Recall'],
  storeMode: ['储存为效果 %1', 'Store as effect mode %1'],
  storeModeAsk: ['把当前设置储存为效果 %1？', 'Store the current settings as effect mode %1?'],
  presets: ['预设', 'Presets'],
  preset: ['预设', 'Preset'],
  send: ['发送到设备', 'Send to the processor'],
  saveAs: ['当前设置另存为', 'Save current as'],
  saveAsName: ['新预设的名称', 'Name of the new preset'],
  nameTakes: ['字母、数字、- 和 _，最多 64 个，不含空格', 'Letters, digits, - and _, at most 64, no spaces'],
  saved: ['已保存', 'Saved'],
  sent: ['已发送', 'Sent'],
  reset: ['设备复位', 'Reset'],
  resetAsk: ['复位处理器？', 'Reset the processor?'],
  storeInitial: ['保存为初始值', 'Store as initial values'],
  storeInitialAsk: ['把当前设置保存为开机初始值？', 'Store the current settings as the power-on values?'],
  yes: ['确定', 'Yes'],
  no: ['取消', 'Cancel'],
  tokenHeading: ['需要访问令牌', 'An access token is needed'],
  tokenLabel: ['访问令牌', 'Access token'],
  tokenRemember: ['在此浏览器中记住', 'Remember in this browser'],
  tokenSend: ['登录', 'Sign in'],
  tokenBad: ['令牌不正确。', 'That token is not accepted.'],
  failed: ['失败：%1', 'Failed: %1'],
  noDevices: ['没有处理器。', 'No processors.'],
  storeModeChoose: ['选择要储存的效果模式', 'Choose the effect mode to store'],
};

export function text(lang, key, ...args) {
  const pair = words[key];
  let s = pair ? pair[lang === 'zh' ? 0 : 1] : key;
  args.forEach((a, i) => { s = s.replace(`%${i + 1}`, a); });
  return s;
}

// Chinese when the browser prefers it, English otherwise.
export function browserLanguage() {
  const list = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en'];
  return String(list[0]).toLowerCase().startsWith('zh') ? 'zh' : 'en';
}
